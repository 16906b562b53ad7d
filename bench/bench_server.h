// A monitored server for the benchmarks: answers GET /status, and /NAME/status (so that many
// host monitors can share one server, each by a path of its own), with a fixed document on
// 127.0.0.1 at a free port, from its own threads, until it is destroyed. A hanging server
// answers only its first `answered` requests (the metric list) and holds every later one
// until it is destroyed. Segments go out at
// once (no Nagle delay waiting for the client's delayed acknowledgement of the headers), as
// production web servers send them.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace feedprobe_bench {

class BenchServer {
 public:
  // answered < 0: every request is answered. Each kept-alive connection holds one of the
  // `workers` threads while it lasts, so a server for many clients needs one per connection.
  explicit BenchServer(std::string body, int answered = -1, int workers = 0);
  ~BenchServer();
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  int port() const { return port_; }

 private:
  std::shared_ptr<const std::string> body_;
  httplib::Server server_;
  std::thread listener_;
  int port_ = -1;
  std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  int requests_ = 0;
};

}  // namespace feedprobe_bench
