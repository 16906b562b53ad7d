/*
 * Serves scripted HTTP responses over raw sockets so a test can stop an answer partway. Start
 * binds a free loopback port and runs AcceptLoop on its own thread, which starts one Serve thread
 * per connection. Serve reads each request just far enough to find its path and Content-Length,
 * then hands the routed Answer to SendAnswer. mutex_ guards connections_, workers_, held_ and
 * released_. changed_ wakes held senders on Release and WaitForHeld on each newly held answer.
 */
#include "support/scripted_server.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {
namespace {

// The few socket calls that differ between the platforms.
#ifdef _WIN32
using SocketLength = int;
constexpr int kNoSignal = 0;
constexpr int kShutBoth = SD_BOTH;
SOCKET Native(std::intptr_t socket) { return static_cast<SOCKET>(socket); }
void CloseSocket(std::intptr_t socket) { closesocket(Native(socket)); }
int PollOne(std::intptr_t socket, int timeout_ms) {
  WSAPOLLFD waiting{Native(socket), POLLIN, 0};
  return WSAPoll(&waiting, 1, timeout_ms);
}
int CompareIgnoringCase(const char* a, const char* b, size_t n) { return _strnicmp(a, b, n); }
// Winsock is started once for the test process and stays started.
void StartSockets() {
  // A function-local static, so WSAStartup runs once however many servers start, and its failure
  // is rethrown on every later call.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("scripted server: Winsock does not start");
}
#else
using SocketLength = socklen_t;
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutBoth = SHUT_RDWR;
int Native(std::intptr_t socket) { return static_cast<int>(socket); }
void CloseSocket(std::intptr_t socket) { close(Native(socket)); }
int PollOne(std::intptr_t socket, int timeout_ms) {
  pollfd waiting{Native(socket), POLLIN, 0};
  return poll(&waiting, 1, timeout_ms);
}
int CompareIgnoringCase(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }
void StartSockets() {}
#endif

// Loops because send may take fewer bytes than asked. It returns false when the peer is gone or
// the send fails.
bool SendAll(std::intptr_t connection, const char* data, size_t size) {
  while (size > 0) {
    auto sent = send(Native(connection), data, static_cast<int>(size), kNoSignal);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// The value of a header in a request head, or empty.
std::string HeaderValue(const std::string& head, const char* name) {
  // Skips the request line and compares the start of each later line with name, ignoring case. A
  // match needs a colon right after the name, so Content-Length does not match Content-Length-X.
  // Leading spaces of the value are skipped: content-length:  12 gives 12.
  size_t line = head.find("\r\n");
  size_t length = std::char_traits<char>::length(name);
  while (line != std::string::npos && line + 2 < head.size()) {
    size_t start = line + 2;
    line = head.find("\r\n", start);
    if (CompareIgnoringCase(head.c_str() + start, name, length) == 0) {
      size_t colon = start + length;
      if (colon < head.size() && head[colon] == ':') {
        size_t end = line == std::string::npos ? head.size() : line;
        size_t value = head.find_first_not_of(' ', colon + 1);
        return value < end ? head.substr(value, end - value) : "";
      }
    }
  }
  return "";
}

}  // namespace

std::string ScriptedServer::Response(int status, const std::string& body,
                                     const std::string& content_type) {
  return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
         "\r\nContent-Type: " + content_type + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

ScriptedServer::~ScriptedServer() { Stop(); }

ScriptedServer& ScriptedServer::On(const std::string& path, Answer answer) {
  answers_[path] = std::move(answer);
  return *this;
}

void ScriptedServer::Start() {
  StartSockets();
  listener_ = static_cast<Socket>(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SocketLength size = sizeof address;
  if (listener_ < 0 || bind(Native(listener_), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(Native(listener_), 16) != 0 ||
      getsockname(Native(listener_), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void ScriptedServer::AcceptLoop() {
  while (!stopping_) {
    // The 50 ms poll bounds how long Stop waits for this loop to see stopping_.
    if (PollOne(listener_, 50) <= 0) continue;
    Socket connection = static_cast<Socket>(accept(Native(listener_), nullptr, nullptr));
    if (connection < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(connection);
    workers_.emplace_back([this, connection] { Serve(connection); });
  }
}

void ScriptedServer::Serve(Socket connection) {
  std::string input;
  // Reads on until enough() holds; false when the client closed.
  auto read_until = [&](auto enough) {
    char buffer[4096];
    while (!enough()) {
      auto got = recv(Native(connection), buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      input.append(buffer, static_cast<size_t>(got));
    }
    return true;
  };
  for (;;) {
    if (!read_until([&] { return input.find("\r\n\r\n") != std::string::npos; })) break;
    size_t head_end = input.find("\r\n\r\n");
    std::string head = input.substr(0, head_end);
    // strtoul of an empty value gives 0, so a request without Content-Length is just its head and
    // blank line. A 60-byte head makes request_size 64.
    size_t request_size =
        head_end + 4 + std::strtoul(HeaderValue(head, "Content-Length").c_str(), nullptr, 10);
    if (!read_until([&] { return input.size() >= request_size; })) break;
    // Only this request is removed, so the bytes of a pipelined next request stay in input for the
    // next turn.
    input.erase(0, request_size);
    // Request line: METHOD SP TARGET SP VERSION
    size_t target = head.find(' ') + 1;
    std::string path = head.substr(target, head.find_first_of(" ?", target) - target);
    auto found = answers_.find(path);
    // The answer is copied. An unknown path gets a whole 404 with held_at npos, which is never
    // held.
    Answer answer = found != answers_.end() ? found->second : Answer{Response(404, "")};
    if (!SendAnswer(connection, answer)) break;
  }
  // Reached when the client closes or a send fails, including when Stop's shutdown makes recv
  // return.
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.erase(std::find(connections_.begin(), connections_.end(), connection));
  CloseSocket(connection);
}

bool ScriptedServer::SendAnswer(Socket connection, const Answer& answer) {
  // held_at of npos, or past the end, sends everything at once. Example: 100 bytes, held_at 10,
  // pace 20 ms send 10 bytes now, then about one byte per 20 ms until Release, then the rest.
  size_t sent = std::min(answer.held_at, answer.bytes.size());
  if (!SendAll(connection, answer.bytes.data(), sent)) return false;
  if (sent < answer.bytes.size()) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++held_;
    changed_.notify_all();
    auto released = [this] { return released_; };
    // With pace 0 nothing trickles: this waits for released_, and the loop below then ends at
    // once.
    if (answer.pace.count() == 0) changed_.wait(lock, released);
    while (!released_ && sent < answer.bytes.size()) {
      if (changed_.wait_for(lock, answer.pace, released)) break;
      // The lock is dropped while sending, so Release and held() are not blocked by a slow client.
      lock.unlock();
      bool ok = SendAll(connection, answer.bytes.data() + sent, 1);
      lock.lock();
      if (!ok) break;
      ++sent;
    }
    --held_;
  }
  return SendAll(connection, answer.bytes.data() + sent, answer.bytes.size() - sent);
}

void ScriptedServer::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void ScriptedServer::Stop() {
  // A server never started or already stopped has no joinable acceptor, so Stop does nothing and
  // the destructor may call it.
  if (!acceptor_.joinable()) return;
  stopping_ = true;
  // Release comes before the joins so held SendAnswer calls finish instead of blocking their
  // workers.
  Release();
  acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // shutdown wakes a worker blocked in recv without freeing the descriptor, which Serve closes
    // itself after erasing it.
    for (Socket connection : connections_) shutdown(Native(connection), kShutBoth);
  }
  // Joined without mutex_, since each Serve locks it on its way out. The acceptor is already
  // joined, so workers_ no longer grows.
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  CloseSocket(listener_);
  listener_ = -1;
}

int ScriptedServer::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

bool ScriptedServer::WaitForHeld(int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return held_ >= count; });
}

}  // namespace testing_support
