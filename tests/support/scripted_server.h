// A bare HTTP/1.1 server on 127.0.0.1 for misbehaviours that TestServer's HTTP library cannot
// show: an answer that stops inside its headers, or one that trickles. Every request (any
// method) to a path gets that path's scripted bytes: the first held_at bytes at once, then the
// rest one byte per pace (pace 0: nothing more) until Release or Stop, then what is left at
// once. Unknown paths get 404. Connections stay open for further requests. Stop (or the
// destructor) releases held answers, closes every connection and joins every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class ScriptedServer {
 public:
  struct Answer {
    std::string bytes;                      // the whole response, status line included
    size_t held_at = std::string::npos;     // where the answer stops until released
    std::chrono::milliseconds pace{0};      // one more byte per pace while held; 0: none
  };

  // A complete response with a Content-Length header.
  static std::string Response(int status, const std::string& body,
                              const std::string& content_type = "text/xml");

  ScriptedServer() = default;
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Routes by exact path, without the query (before Start).
  ScriptedServer& On(const std::string& path, Answer answer);

  // Listens on 127.0.0.1 at a free port; throws when it cannot.
  void Start();
  // Lets held answers, present and future, go out whole.
  void Release();
  void Stop();

  int port() const { return port_; }
  // Answers held at the moment.
  int held() const;
  // Waits until at least count answers are held; false after the limit.
  bool WaitForHeld(int count, std::chrono::milliseconds limit) const;

 private:
  void AcceptLoop();
  // A socket of either platform (a descriptor, or a Windows SOCKET); -1 for none.
  using Socket = std::intptr_t;
  void Serve(Socket connection);
  bool SendAnswer(Socket connection, const Answer& answer);

  std::map<std::string, Answer> answers_;
  Socket listener_ = -1;
  int port_ = -1;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool released_ = false;
  int held_ = 0;
  std::vector<Socket> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace testing_support
