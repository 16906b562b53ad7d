#include "metrics_server.h"

#include <cstdlib>

#include "errors.h"
#include "platform/os/listening_socket.h"

namespace fphost {

MetricsServer::MetricsServer(const std::string& listen) {
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos) {
    throw UsageError("--listen needs ADDRESS:PORT, such as 127.0.0.1:9464");
  }
  address_ = listen.substr(0, colon);
  if (address_.empty()) address_ = "0.0.0.0";  // ":PORT", as exporters take it: every address
  if (address_.size() > 2 && address_.front() == '[' && address_.back() == ']') {
    address_ = address_.substr(1, address_.size() - 2);
  }
  std::string port_text = listen.substr(colon + 1);
  char* end = nullptr;
  long port = std::strtol(port_text.c_str(), &end, 10);
  if (port_text.empty() || *end != '\0' || port < 0 || port > 65535) {
    throw UsageError("--listen has no valid port: " + listen);
  }
  server_.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
    std::unique_lock<std::mutex> lock(mutex_);
    published_.wait_for(lock, kFirstTextWait, [this] { return complete_; });
    response.set_content(exposition_, "text/plain; version=0.0.4; charset=utf-8");
  });
  server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("feedprobe-host: the metrics are on /metrics\n", "text/plain");
  });
  // The library's own options would let a second server share the port (SO_REUSEPORT).
  server_.set_socket_options([](socket_t socket) {
    platform::SetExclusiveListenOptions(static_cast<std::intptr_t>(socket));
  });
  platform::ClearSocketFailure();
  port_ = port == 0 ? server_.bind_to_any_port(address_) : static_cast<int>(port);
  bool bound = port == 0 ? port_ > 0 : server_.bind_to_port(address_, port_);
  if (!bound) {
    std::string reason = platform::SocketFailureText();
    throw HostError("cannot listen on " + listen + ": " +
                    (reason.empty() ? "the address cannot be used" : reason));
  }
  thread_ = std::thread([this] {
    server_.listen_after_bind();
    listen_ended_ = true;
  });
}

MetricsServer::~MetricsServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    complete_ = true;  // a scrape still waiting answers at once
  }
  published_.notify_all();
  // The library ignores a stop that comes before its accept loop runs (a SIGTERM right after
  // start), and the loop would then wait for connections for ever.
  while (!server_.is_running() && !listen_ended_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string MetricsServer::url() const {
  std::string host = address_.find(':') != std::string::npos ? "[" + address_ + "]" : address_;
  return "http://" + host + ":" + std::to_string(port_) + "/metrics";
}

void MetricsServer::Publish(std::string exposition, bool complete) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exposition_ = std::move(exposition);
    complete_ = complete_ || complete;
  }
  if (complete) published_.notify_all();
}

}  // namespace fphost
