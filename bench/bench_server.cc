#include "bench_server.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace feedprobe_bench {
namespace {

// The library listens with a queue of 5 connections. Host monitors whose passes fall due
// together connect in a burst, and every connect dropped from a full queue waits a second for
// its retry; listening again on the same socket lengthens the queue.
void LengthenListenQueue(int port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int descriptor = std::stoi(entry.path().filename().string());
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t flag_length = sizeof listening;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
        getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 &&
        listening) {
      listen(descriptor, SOMAXCONN);
    }
  }
}

}  // namespace

BenchServer::BenchServer(std::string body, int answered, int workers)
    : body_(std::make_shared<const std::string>(std::move(body))) {
  server_.set_tcp_nodelay(true);
  // Held requests keep their threads: a hanging server needs more of them.
  if (workers <= 0) workers = answered < 0 ? 2 : 6;
  server_.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  std::shared_ptr<const std::string> content = body_;
  server_.Get(R"(/(?:[^/]+/)?status)", [this, content, answered](const httplib::Request&,
                                                    httplib::Response& response) {
    if (answered >= 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (requests_++ >= answered) stopping_changed_.wait(lock, [this] { return stopping_; });
    }
    response.set_content(*content, "text/xml");
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("bench server: cannot listen on 127.0.0.1");
  LengthenListenQueue(port_);
  listener_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

BenchServer::~BenchServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  server_.stop();
  listener_.join();
}

}  // namespace feedprobe_bench
