/*
 * Runs nginx under a test's own configuration. The constructor picks a free port and writes
 * nginx.conf into the temporary folder, Start launches nginx against that file, and
 * WaitUntilServing polls the port until a target answers 200. ReadBack and ListenAddresses ask
 * nginx to dump the configuration, so they do not need Start. log gathers the error log and the
 * process outputs. The destructor sends SIGTERM only if Start created a process.
 */
#include "tool/private_nginx.h"

#include <signal.h>

#include <regex>

#include "support/monitor_fixture.h"
#include "tool/product_server.h"

namespace testing_support {

PrivateNginx::PrivateNginx(const std::string& main, const std::string& server) : http_port_(FreePort()) {
  const std::string folder = folder_.root();
  std::string temporary_paths;
  // Each temporary path of the http block points into its own subfolder of the folder, e.g. "
  // proxy_temp_path <folder>/proxy;", so nginx keeps its temporary files there.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    temporary_paths += std::string("  ") + kind + "_temp_path " + folder + "/" + kind + ";\n";
  folder_.Write("nginx.conf",
                "pid " + folder + "/nginx.pid;\n"
                "error_log " + folder + "/error.log info;\n" +
                main +
                "events { worker_connections 64; }\n"
                "http {\n"
                "  access_log " + folder + "/access.log;\n" +
                temporary_paths +
                "  server {\n"
                "    listen 127.0.0.1:" + std::to_string(http_port_) + ";\n" +
                server +
                "  }\n"
                "}\n");
}

PrivateNginx::~PrivateNginx() {
  if (process_) process_->Stop(SIGTERM, std::chrono::seconds(10));
}

void PrivateNginx::Start() {
  // -p sets the prefix to the folder, with a trailing slash. -g keeps nginx in the foreground as a
  // single process, so the ChildProcess holds nginx itself.
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      kNginx, "-p", folder_.root() + "/", "-c", folder_.root() + "/nginx.conf", "-g",
      "daemon off; master_process off;"});
}

bool PrivateNginx::WaitUntilServing(const std::string& target) {
  return WaitForDocument(*process_, http_port_, target, {}, std::chrono::seconds(30));
}

std::string PrivateNginx::ReadBack() const {
  ProgramResult dump = RunProgram({kNginx, "-T", "-p", folder_.root() + "/", "-c", folder_.root() + "/nginx.conf"});
  // A non-zero exit yields empty text rather than nginx's message.
  return dump.exit_code == 0 ? dump.out : "";
}

std::vector<std::string> PrivateNginx::ListenAddresses() const {
  std::vector<std::string> addresses;
  const std::string configuration = ReadBack();
  const std::regex listen("\\blisten +([^;]*);");
  for (auto at = std::sregex_iterator(configuration.begin(), configuration.end(), listen);
       at != std::sregex_iterator(); ++at)
    addresses.push_back((*at)[1].str());
  return addresses;
}

std::string PrivateNginx::log() const {
  // Before Start there is no process, so only the error log is read.
  return ReadFile(folder_.root() + "/error.log") + (process_ ? process_->out() + process_->err() : "");
}

}  // namespace testing_support
