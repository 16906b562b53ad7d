// The HTTP side of serve: answers GET /metrics with the latest exposition text. The text is
// published by the polling thread; the server's threads only read it, under a lock. Until the
// first complete text is published (every host tried once), a scrape waits for it a bounded
// time, then takes what there is.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace fphost {

class MetricsServer {
 public:
  // Binds ADDRESS:PORT (port 0: any free port); HostError when it cannot.
  explicit MetricsServer(const std::string& listen);
  ~MetricsServer();  // stops listening and joins the server thread
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  static constexpr std::chrono::seconds kFirstTextWait{8};

  std::string url() const;
  // complete: the text reflects an attempt to read every host.
  void Publish(std::string exposition, bool complete);

 private:
  httplib::Server server_;
  std::string address_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable published_;
  std::string exposition_;
  bool complete_ = false;
  std::atomic<bool> listen_ended_{false};
  std::thread thread_;
};

}  // namespace fphost
