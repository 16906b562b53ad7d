#include "tool/status_page.h"

namespace testing_support {

StatusPage::StatusPage(std::vector<std::string> connectors) : connectors_(std::move(connectors)) {
  server_.Get("/manager/status", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!answering_) {
      response.status = 503;
      response.set_content("unavailable", "text/plain");
      return;
    }
    // Page() reads connectors_ unlocked, so it relies on the lock this handler already holds.
    response.set_content(Page(), "text/xml");
  });
  server_.Start();
}

void StatusPage::SetConnectors(std::vector<std::string> connectors) {
  std::lock_guard<std::mutex> lock(mutex_);
  connectors_ = std::move(connectors);
}

void StatusPage::SetAnswering(bool answering) {
  std::lock_guard<std::mutex> lock(mutex_);
  answering_ = answering;
}

std::string StatusPage::Page() const {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start_);
  // For example, 2500 ms after start gives 1000 + 250 = 1250, so the value never falls between two
  // scrapes.
  std::string requests = std::to_string(1000 + elapsed.count() / 10);
  std::string page = "<?xml version=\"1.0\"?><status><jvm><memory free='100' total='300' max='500'/></jvm>";
  for (const std::string& name : connectors_) {
    page += "<connector name='" + name + "'><threadInfo maxThreads='200' currentThreadCount='5' "
            "currentThreadsBusy='1'/><requestInfo maxTime='3' processingTime='7' requestCount='" +
            requests + "' errorCount='0' bytesReceived='0' bytesSent='0'/></connector>";
  }
  return page + "</status>";
}

}  // namespace testing_support
