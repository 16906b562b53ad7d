/*
 * Makes sure a local XML source answers before a host monitor samples it. XmlSourceCheck lets
 * remote hosts through at once and hands starting to the environment's start function when there
 * is one. Otherwise it pings the port; when nothing answers it reads the JVM settings from the
 * monitor's configuration, optionally runs a version test, starts the Java process with the
 * command line built by the helpers below, and pings again. Each failure is written to the
 * monitor's last error and makes the check return false.
 */
#include "feedprobe/collection/xml_source.h"

#include <chrono>
#include <thread>

#include "feedprobe/collection/host_monitor.h"
#include "feedprobe/common/configuration.h"
#include "feedprobe/resources/string_table.h"
#include "platform/inet/http_client.h"
#include "platform/os/debug_output.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "xmlmonitorshared/cstring.h"
#include "xmlmonitorshared/format_string.h"
#include "xmlmonitorshared/replace_all.h"

namespace feedprobe {
namespace {

// Read limit for the JVM path, the vendor and every numbered class and argument key.
constexpr int32_t kJavaReadSize = 260;
// After the start there are up to 10 pings with 500 ms pauses between them: 9 pauses, 4.5 s of
// waiting plus the pings themselves.
constexpr int kPings = 10;
constexpr auto kPingPause = std::chrono::milliseconds(500);
// The version test process gets one minute before it is killed.
constexpr uint32_t kVersionTestWaitMs = 60000;

// Swallows a ping's answer.
class DiscardSink final : public platform::inet::BodySink {
 public:
  // Every Accept returns false and every Write is dropped, so nothing of a ping's answer is kept.
  bool Accept(int) override { return false; }
  void Write(std::string_view) override {}
};

}  // namespace

// True only when a connection to localhost on port opens within 5 s and the GET of path returns
// true; an empty path asks for "/".
bool PingXmlSource(int32_t port, const std::string& path) {
  platform::inet::Client client("");
  platform::inet::ConnectionSettings settings;
  settings.host = "localhost";
  settings.port = static_cast<uint16_t>(port);
  settings.connect_timeout = std::chrono::milliseconds(5000);
  settings.inactivity_timeout = std::chrono::milliseconds(10000);
  auto connection = client.Connect(settings);
  if (!connection) return false;
  DiscardSink sink;
  return connection->Get(path.empty() ? "/" : path, sink, nullptr);
}

// The program folder up to its last "/bin/": "/opt/x/bin/" gives "/opt/x". A folder without
// "/bin/" gives an empty home.
std::string XmlSourceHomeDirectory() {
  std::string folder = platform::ProgramFolder();
  size_t bin = folder.rfind("/bin/");
  return bin == std::string::npos ? std::string() : folder.substr(0, bin);
}

// Example: jvm "java", home "/opt/x", version "1.8" and vendor "V" give java -classpath
// /opt/x/classes/<first jar> TestVersion 1.8 "V". An empty vendor adds nothing, not even the
// quotes.
std::string VersionTestCommandLine(const std::string& jvm, const std::string& home,
                                   const std::string& version, const std::string& vendor) {
  std::string line = StringPrintf("%s -classpath %s/classes/pullhub.jar TestVersion %s",
                                  jvm.c_str(), home.c_str(), version.c_str());
  if (!vendor.empty()) line += StringPrintf(" \"%s\"", vendor.c_str());
  return line;
}

// Four fixed jars under home/classes come first, then JVM_CLASSES1, JVM_CLASSES2 and so on until
// the first empty key. A gap ends the list, so JVM_CLASSES3 is ignored when JVM_CLASSES2 is
// missing.
std::string XmlSourceClassPath(const std::string& config, const std::string& home) {
  const char* h = home.c_str();
  std::string path = StringPrintf(
      "%s/classes/pullhub.jar:%s/classes/parsekit.jar:%s/classes/hubtools.jar:%s/classes/"
      "tinyserve.jar",
      h, h, h, h);
  for (int n = 1;; ++n) {
    std::string entry = platform::NativePath(
        ConfigString(config, StringPrintf("JVM_CLASSES%d", n).c_str(), "", kJavaReadSize));
    if (entry.empty()) break;
    path += ":";
    // A relative entry is taken to be under home/classes: "extra.jar" becomes
    // home/classes/extra.jar.
    if (entry.front() != '/') path += home + "/classes/";
    path += entry;
  }
  return path;
}

// JVM_ARG1, JVM_ARG2 and so on, each with a leading blank, up to the first empty key: "-Xmx1g"
// alone gives " -Xmx1g".
std::string XmlSourceArguments(const std::string& config) {
  std::string arguments;
  for (int n = 1;; ++n) {
    std::string argument =
        ConfigString(config, StringPrintf("JVM_ARG%d", n).c_str(), "", kJavaReadSize);
    if (argument.empty()) break;
    arguments += " " + argument;
  }
  return arguments;
}

std::string XmlSourceCommandLine(const std::string& jvm, const std::string& class_path,
                                 const std::string& arguments, int32_t port) {
  // The class path is quoted because it can hold blanks. The arguments go in as they stand, and
  // the main class gets the port and the exit-when-done flag.
  return StringPrintf(
      "%s -classpath \"%s\" %s com.tolvaneworks.monitors.pullhub.Main -port %d -exitwhendone",
      jvm.c_str(), class_path.c_str(), arguments.c_str(), port);
}

// True when sampling may go on. The start function can change port, and the caller then keeps the
// new value.
bool XmlSourceCheck(HostMonitor& monitor, int32_t& port) {
  if (monitor.address().host != "localhost") return true;
  if (StartPullhubFunction start_pullhub = monitor.environment().StartPullhub()) {
    // The start function writes its failure text here. The last byte is forced to NUL in case it
    // filled the whole buffer.
    char text[2000] = {};
    int32_t started = start_pullhub(monitor.host_name().c_str(), &port, text);
    text[sizeof text - 1] = '\0';
    // A result of 0 from the start function is a failure, and its text becomes the monitor's last
    // error.
    if (started == 0) monitor.SetLastError(text);
    return started != 0;
  }
  // A source that already answers is not started again.
  if (PingXmlSource(port, monitor.ping_path())) return true;

  const std::string& config = monitor.configuration_path();
  std::string jvm = platform::NativePath(ConfigString(config, "JVM", "", kJavaReadSize));
  // Without a JVM key the check passes for every monitor type except two, and those two fail
  // without setting a last error.
  if (jvm.empty()) {
    return !EqualsIgnoringCase(MonitorType(), "Kestrelwatch") &&
           !EqualsIgnoringCase(MonitorType(), "Ospreywatch");
  }
  std::string home = XmlSourceHomeDirectory();
  std::string version = ConfigString(config, "JavaVersion", "", 129);
  std::string vendor = ConfigString(config, "JavaVendor", "", kJavaReadSize);
  // The start-failure text with the JVM path put in place of "%s". Both the version test and the
  // main start use it.
  std::string start_failure =
      ReplacedCopy(LoadResourceString(kStrProcessNotStarted), "%s", jvm.c_str());

  if (!version.empty()) {
    std::string error;
    auto test = platform::Process::Start(VersionTestCommandLine(jvm, home, version, vendor), home,
                                         &error);
    if (!test) {
      monitor.SetLastError(start_failure);
      return false;
    }
    int exit_code = -1;
    // A version test that does not end in time counts as a mismatch.
    if (!test->Wait(kVersionTestWaitMs, &exit_code)) test->Kill();
    // Any nonzero exit code gives the mismatch text, naming the version and vendor as configured.
    if (exit_code != 0) {
      monitor.SetLastError(StringPrintf("Java Virtual Machine Version mismatch: Required version: %s %s",
                                        version.c_str(), vendor.c_str()));
      return false;
    }
  }

  std::string command = XmlSourceCommandLine(jvm, XmlSourceClassPath(config, home),
                                             XmlSourceArguments(config), port);
  // The whole command goes to the debugger output before the start.
  platform::DebugOutput(command + "\n");
  std::string error;
  // The returned process handle is not kept here; from now on the source is reached only through
  // the port.
  if (!platform::Process::Start(command, home, &error)) {
    monitor.SetLastError(start_failure);
    return false;
  }
  // The first ping runs at once and each later one after a 500 ms pause. The first answer ends the
  // check with success.
  for (int ping = 0; ping < kPings; ++ping) {
    if (ping > 0) std::this_thread::sleep_for(kPingPause);
    if (PingXmlSource(port, monitor.ping_path())) return true;
  }
  monitor.SetLastError(StringPrintf("Failed to connect to XML source on %d", port));
  return false;
}

}  // namespace feedprobe
