/*
 * Runs a private nginx that serves one fixed document and stops it again. The constructor writes
 * the document and a generated nginx.conf into a new temporary folder, then starts nginx in the
 * foreground with that folder as its prefix. It polls /host0/status until nginx answers 200, and
 * throws if nginx stops or never answers. The destructor kills the process and deletes the folder,
 * so each instance owns one folder and one port.
 */
#include "static_nginx.h"

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/monitor_fixture.h"

bool StaticNginx::Installed() { return access(kProgram, X_OK) == 0; }

StaticNginx::StaticNginx(const std::string& document, int connections)
    : port_(testing_support::FreePort()) {
  // The steady-clock tick count makes the folder name distinct, so two servers started one after
  // another do not share files.
  folder_ = std::filesystem::temp_directory_path() /
            ("feedprobe-bench-nginx-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(folder_);
  const std::string folder = folder_.string();
  std::ofstream(folder_ / "status.xml") << document;
  std::string temporary_paths;
  // Each temporary path points into the folder, so nginx writes nothing outside it.
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    temporary_paths += std::string("  ") + kind + "_temp_path " + folder + "/" + kind + ";\n";
  // The descriptor limit and worker_connections sit above the requested connection count, leaving
  // room for listening and log descriptors. For 1000 connections, that is 1064 and 1032.
  std::ofstream(folder_ / "nginx.conf")
      << "pid " << folder << "/nginx.pid;\n"
      << "error_log " << folder << "/error.log warn;\n"
      << "worker_rlimit_nofile " << connections + 64 << ";\n"
      << "events { worker_connections " << connections + 32 << "; }\n"
      << "http {\n"
      << "  access_log off;\n"
      << temporary_paths
      // Kept-alive connections stay, as a production server keeps them.
      << "  keepalive_timeout 300s;\n"
      << "  keepalive_requests 1000000;\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << port_ << " backlog=4096;\n"
      << "    root " << folder << ";\n"
      << "    default_type text/xml;\n"
      << "    rewrite ^/[^/]+/status$ /status.xml break;\n"
      << "    rewrite ^/status$ /status.xml break;\n"
      << "  }\n"
      << "}\n";
  std::string error;
  // With daemon and master_process off, the started process itself serves requests, so Kill on it
  // stops the server.
  process_ = platform::Process::Start(std::string(kProgram) + " -p \"" + folder + "/\" -c \"" +
                                          folder + "/nginx.conf\" -g \"daemon off; "
                                          "master_process off;\"",
                                      folder, &error);
  if (!process_) throw std::runtime_error("nginx: " + error);
  // There are up to about 300 tries, 50 ms apart (roughly 15 seconds). The loop also gives up at
  // once if the process has already ended.
  for (int waited = 0;; ++waited) {
    httplib::Client client("127.0.0.1", port_);
    httplib::Result answer = client.Get("/host0/status");
    if (answer && answer->status == 200) break;
    int code = 0;
    if (waited > 300 || process_->Wait(0, &code)) {
      throw std::runtime_error("nginx did not serve on port " + std::to_string(port_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

StaticNginx::~StaticNginx() {
  process_->Kill();
  std::error_code ignored;
  // The error_code form of remove_all keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(folder_, ignored);
}
