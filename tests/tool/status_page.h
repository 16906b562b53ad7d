// A Tomcat manager status page on 127.0.0.1 that a test changes while the host tool reads it:
// which connectors exist, and whether the page answers at all. Each connector's requestCount
// grows by 100 per second of the server's clock; maxThreads is a gauge of 200.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_server.h"

namespace testing_support {

class StatusPage {
 public:
  explicit StatusPage(std::vector<std::string> connectors);
  ~StatusPage() { server_.Stop(); }

  std::string address() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  void SetConnectors(std::vector<std::string> connectors);
  // false: every request is answered with 503.
  void SetAnswering(bool answering);

 private:
  std::string Page() const;

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  std::vector<std::string> connectors_;
  bool answering_ = true;
  TestServer server_;
};

}  // namespace testing_support
