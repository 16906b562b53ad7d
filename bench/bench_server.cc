#include "bench_server.h"

#include <chrono>
#include <stdexcept>

namespace feedprobe_bench {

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
