// Debian's nginx as the static server of the scale run: one event-driven process that keeps
// thousands of connections alive without a thread each, as a production server does. It is
// started from a configuration in a temporary folder on a free 127.0.0.1 port and serves one
// document for every path /<host>/status; it is stopped by its process id.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/os/process.h"

class StaticNginx {
 public:
  static constexpr char kProgram[] = "/usr/sbin/nginx";
  static bool Installed();

  // Serves the document; throws when nginx does not answer.
  StaticNginx(const std::string& document, int connections);
  ~StaticNginx();
  StaticNginx(const StaticNginx&) = delete;
  StaticNginx& operator=(const StaticNginx&) = delete;

  int port() const { return port_; }

 private:
  std::filesystem::path folder_;
  int port_ = 0;
  std::unique_ptr<platform::Process> process_;
};
