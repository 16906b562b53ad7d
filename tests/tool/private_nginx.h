// nginx (Debian's nginx) for tests of monitor types, started from a configuration of the test's
// own in a temporary folder: one process (no master, not a daemon), pid, logs and temporary
// files in that folder, every listening socket on 127.0.0.1. The system's nginx service and its
// /etc/nginx configuration are never used.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/program_folder.h"

namespace testing_support {

inline constexpr char kNginx[] = "/usr/sbin/nginx";

class PrivateNginx {
 public:
  // `main` goes before the http block (modules, an rtmp block), `server` into the one http
  // server, which listens on 127.0.0.1:http_port(). Files to serve can be written to folder()
  // before Start().
  PrivateNginx(const std::string& main, const std::string& server);
  ~PrivateNginx();
  PrivateNginx(const PrivateNginx&) = delete;
  PrivateNginx& operator=(const PrivateNginx&) = delete;

  void Start();
  // Asks for the target until nginx answers 200; false after the limit or when nginx ended.
  bool WaitUntilServing(const std::string& target);

  const std::string& folder() const { return folder_.root(); }
  int http_port() const { return http_port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(http_port_); }
  // The configuration as nginx reads it back (nginx -T); empty when nginx refuses it.
  std::string ReadBack() const;
  // The addresses of every listen directive nginx reads back.
  std::vector<std::string> ListenAddresses() const;
  // What nginx wrote to its error log and outputs.
  std::string log() const;

 private:
  ProgramFolder folder_;
  int http_port_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace testing_support
