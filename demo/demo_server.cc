// The demo server: a stand-in for Apache Tomcat's manager status page. It serves
// /manager/status?XML=true in Tomcat's format, behind Basic authentication, with memory, pool,
// thread and request figures that move over time, so that feedprobe's tomcat monitor type can
// be tried without a Tomcat installation.
//
//   feedprobe-demo-server [--listen 127.0.0.1:PORT] [--user NAME] [--password TEXT]
//
// Port 0 (the default) takes a free port; the first line on standard output says which.
// SIGINT or SIGTERM stops the server.
#include <httplib.h>

#include <atomic>
#include <numbers>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Standard Base64 with padding. Every 3 input bytes become 4 characters, so "demo:demo" (9 bytes)
// gives 12 characters with no '='.
std::string Base64(const std::string& text) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(text[i]) << 16) |
                 (static_cast<unsigned char>(text[i + 1]) << 8) |
                 static_cast<unsigned char>(text[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  // Leftover bytes: one byte gives two characters plus "==", and two bytes give three characters
  // plus "=".
  if (i < text.size()) {
    unsigned n = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < text.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

constexpr double kMiB = 1024.0 * 1024.0;

// Figures at t seconds after the start; every status request counts as a served request.
std::string StatusDocument(double t, long requests) {
  // Gives a value between 0 and 1 that repeats every period seconds. A phase shift offsets one
  // figure from another with the same period.
  auto wave = [t](double period, double phase = 0) {
    return 0.5 + 0.5 * std::sin(2 * std::numbers::pi * t / period + phase);
  };
  auto bytes = [](double value) { return std::to_string(static_cast<long long>(value)); };
  double max = 512 * kMiB;
  // Total ranges from 256 to 320 MiB and used from 64 to 160 MiB, so the free figure stays
  // positive.
  double total = 256 * kMiB + 64 * kMiB * wave(60);
  double used = 64 * kMiB + 96 * kMiB * wave(17);
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<?xml-stylesheet type=\"text/xsl\" href=\"/manager/xform.xsl\" ?>\n"
      << "<status><jvm><memory free='" << bytes(total - used) << "' total='" << bytes(total)
      << "' max='" << bytes(max) << "'/>";
  struct Pool {
    const char* name;
    const char* type;
    double size;
    double period;
  };
  // Tomcat writes apostrophes in pool names as &apos; inside apostrophe-quoted attributes.
  const Pool pools[] = {{"G1 Eden Space", "Heap memory", 48 * kMiB, 9},
                        {"G1 Old Gen", "Heap memory", 160 * kMiB, 45},
                        {"G1 Survivor Space", "Heap memory", 8 * kMiB, 13},
                        {"CodeHeap &apos;non-nmethods&apos;", "Non-heap memory", 2.4 * kMiB, 120},
                        {"Metaspace", "Non-heap memory", 24 * kMiB, 240}};
  for (const Pool& pool : pools) {
    // Heap pools report the JVM maximum as usageMax, and non-heap pools report -1. usageUsed moves
    // between 20% and 90% of the pool size.
    out << "<memorypool name='" << pool.name << "' type='" << pool.type << "' usageInit='"
        << bytes(pool.size / 4) << "' usageCommitted='" << bytes(pool.size) << "' usageMax='"
        << (std::string(pool.type) == "Heap memory" ? bytes(max) : "-1") << "' usageUsed='"
        << bytes(pool.size * (0.2 + 0.7 * wave(pool.period))) << "'/>";
  }
  out << "</jvm>";
  // Connector names carry quotation marks inside the attribute, as Tomcat's do.
  struct Connector {
    const char* name;
    double load;
  };
  const Connector connectors[] = {{"&quot;http-nio-8080&quot;", 1.0},
                                  {"&quot;ajp-nio-127.0.0.1-8009&quot;", 0.25}};
  for (const Connector& connector : connectors) {
    // Served counts grow with time and also include the real status requests. At t=0 with load 1
    // and the first request, served is 1, so errorCount rounds down to 0.
    double served = connector.load * (40 * t + 10 * std::sin(t / 5)) + requests;
    out << "<connector name='" << connector.name << "'><threadInfo  maxThreads=\"200\" "
        << "currentThreadCount=\"" << 10 + static_cast<int>(15 * connector.load * wave(30))
        << "\" currentThreadsBusy=\"" << static_cast<int>(12 * connector.load * wave(7, 1))
        << "\" /><requestInfo  maxTime=\"" << 250 + static_cast<int>(t) % 500
        << "\" processingTime=\"" << bytes(served * 12.5) << "\" requestCount=\""
        << bytes(served) << "\" errorCount=\"" << bytes(served / 97) << "\" bytesReceived=\""
        << bytes(served * 310) << "\" bytesSent=\"" << bytes(served * 5120)
        << "\" /><workers></workers></connector>";
  }
  out << "</status>\n";
  return out.str();
}

// Set by SIGINT or SIGTERM, on whichever thread takes the signal; main polls it.
std::atomic<bool> stop_requested{false};
// Only a lock-free atomic may be stored from a signal handler, so this guards OnStopSignal.
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStopSignal(int signal_number) {
  stop_requested.store(true);
  // Reinstalling the handler covers systems that reset it to the default after one delivery, where
  // a second signal would otherwise end the process abruptly.
  std::signal(signal_number, OnStopSignal);
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.1:0", user = "demo", password = "demo";
  // Each option takes the next argument as its value. An unknown argument, or an option at the end
  // with no value, prints usage and exits with 2.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--listen" || arg == "--user" || arg == "--password") && i + 1 < argc) {
      (arg == "--listen" ? listen : arg == "--user" ? user : password) = argv[++i];
    } else {
      std::cerr << "usage: feedprobe-demo-server [--listen 127.0.0.1:PORT] [--user NAME] "
                   "[--password TEXT]\n";
      return 2;
    }
  }
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos) {
    std::cerr << "feedprobe-demo-server: --listen needs ADDRESS:PORT\n";
    return 2;
  }
  std::string address = listen.substr(0, colon);
  int port = std::atoi(listen.c_str() + colon + 1);

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);

  const auto start = std::chrono::steady_clock::now();
  // This counter is atomic because httplib runs handlers on its own worker threads.
  std::atomic<long> requests{0};
  // The Authorization header must equal this exact string, so any other form or spelling of the
  // same credentials gets 401.
  const std::string expected = "Basic " + Base64(user + ":" + password);
  httplib::Server server;
  server.Get("/manager/status", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Authorization") != expected) {
      response.status = 401;
      response.set_header("WWW-Authenticate", "Basic realm=\"Tomcat Manager Application\"");
      response.set_content("401 Unauthorized\n", "text/plain");
      return;
    }
    // Requests without XML=true still get a 200 reply, but with a plain-text note instead of the
    // document.
    if (request.get_param_value("XML") != "true") {
      response.set_content("This demo serves the XML status page only: /manager/status?XML=true\n",
                           "text/plain");
      return;
    }
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The pre-increment makes the first served document count 1 request.
    response.set_content(StatusDocument(t, ++requests), "text/xml;charset=utf-8");
  });

  // Binding before listening lets the chosen port be printed before any request can arrive. A
  // result of 0 or below means binding failed.
  int bound = port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    std::cerr << "feedprobe-demo-server: cannot listen on " << listen << '\n';
    return 1;
  }
  std::cout << "listening on " << address << ":" << bound << std::endl;
  // The handler only sets a flag, so the server runs on another thread while main polls the flag
  // every 50 ms. It then stops the server and joins the thread.
  std::thread listener([&server] { server.listen_after_bind(); });
  while (!stop_requested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.stop();
  listener.join();
  return 0;
}
