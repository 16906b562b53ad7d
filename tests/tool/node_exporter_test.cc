// The node monitor type against a real Prometheus node exporter (Debian's
// prometheus-node-exporter), started on a free loopback port with only the collectors the type
// shows (no textfile directory of the system).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>

#include "support/monitor_fixture.h"
#include "tool/host_tool.h"
#include "tool/product_server.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const char kNodeExporter[] = "/usr/bin/prometheus-node-exporter";

class PrivateNodeExporter {
 public:
  PrivateNodeExporter() : port_(FreePort()) {
    std::vector<std::string> argv = {kNodeExporter,
                                     "--web.listen-address=127.0.0.1:" + std::to_string(port_),
                                     "--collector.disable-defaults"};
    for (const char* collector : {"cpu", "loadavg", "meminfo", "filesystem", "diskstats", "netdev"})
      argv.push_back(std::string("--collector.") + collector);
    process_ = std::make_unique<ChildProcess>(argv);
  }
  ~PrivateNodeExporter() { process_->Stop(SIGTERM, std::chrono::seconds(10)); }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  bool WaitUntilServing() {
    return WaitForDocument(*process_, port_, "/metrics", {}, std::chrono::seconds(30));
  }
  std::string Metrics() const { return GetDocument(port_, "/metrics").value_or(""); }
  std::string log() const { return process_->out() + process_->err(); }

 private:
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

// The value text of the series (a metric name with its labels as the exporter writes them).
std::optional<std::string> SampleValue(const std::string& metrics, const std::string& series) {
  size_t at = metrics.find("\n" + series + " ");
  if (at == std::string::npos) return std::nullopt;
  at += series.size() + 2;
  return metrics.substr(at, metrics.find('\n', at) - at);
}

// The value of the label in the first sample of the family; empty without one.
std::string FirstLabel(const std::string& metrics, const std::string& family, const std::string& label) {
  size_t at = metrics.find("\n" + family + "{");
  if (at == std::string::npos) return "";
  size_t start = metrics.find(label + "=\"", at);
  if (start == std::string::npos || start > metrics.find('\n', at + 1)) return "";
  start += label.size() + 2;
  return metrics.substr(start, metrics.find('"', start) - start);
}

class NodeExporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kNodeExporter)) {
      GTEST_SKIP() << "the Prometheus node exporter is not installed (Debian package "
                      "prometheus-node-exporter; scripts/install-deps.sh installs it as root)";
    }
    exporter_ = std::make_unique<PrivateNodeExporter>();
    ASSERT_TRUE(exporter_->WaitUntilServing()) << exporter_->log();
  }

  std::unique_ptr<PrivateNodeExporter> exporter_;
};

// A name as the tool's paths show it: "/" inside it as "\/", "\" as "\\".
std::string EscapedName(const std::string& name) {
  std::string escaped;
  for (char c : name) {
    if (c == '/' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

TEST_F(NodeExporterTest, ListShowsCpuLoadMemoryFilesystemsDisksAndNetworkAndCheckIsClean) {
  const std::string metrics = exporter_->Metrics();
  std::vector<std::string> paths = {"/CPU/cpu0/idle", "/CPU/cpu0/user", "/Load/load1",
                                    "/Load/load15", "/Memory/MemTotal_bytes",
                                    "/Memory/MemAvailable_bytes"};
  // Mount points and devices of this machine: each the exporter knows is a component.
  const std::string mount = FirstLabel(metrics, "node_filesystem_size_bytes", "mountpoint");
  for (const char* counter : {"size_bytes", "free_bytes", "avail_bytes"})
    if (!mount.empty()) paths.push_back("/Filesystems/" + EscapedName(mount) + "/" + counter);
  const std::string disk = FirstLabel(metrics, "node_disk_read_bytes_total", "device");
  for (const char* counter : {"read_bytes_total", "written_bytes_total", "reads_completed_total",
                              "writes_completed_total", "io_time_seconds_total"})
    if (!disk.empty()) paths.push_back("/Disks/" + disk + "/" + counter);
  const std::string interface = FirstLabel(metrics, "node_network_receive_bytes_total", "device");
  for (const char* counter : {"receive_bytes_total", "transmit_bytes_total", "receive_packets_total",
                              "transmit_packets_total", "receive_errs_total", "transmit_errs_total"})
    if (!interface.empty()) paths.push_back("/Network/" + interface + "/" + counter);

  ProgramResult list = RunHostTool({"-m", "node", "list", exporter_->address()});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  for (const std::string& path : paths) EXPECT_THAT(list.out, HasSubstr(path + " ")) << list.out;
  // The exporter's help texts describe the counters; its own Go runtime metrics stay out.
  EXPECT_THAT(list.out, HasSubstr("Seconds the CPUs spent in each mode (cpu0, mode idle)."));
  EXPECT_THAT(list.out, Not(HasSubstr("go_")));

  ProgramResult check = RunHostTool({"-m", "node", "check", exporter_->address()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("no problems found"));
  // CPU seconds only grow and are marked so; a load average is not.
  ProgramResult normalised =
      RunHostTool({"-m", "node", "check", exporter_->address(), "--normalised"});
  EXPECT_THAT(normalised.out, HasSubstr("<counter name=\"idle\" type=\"counter\""));
  EXPECT_THAT(normalised.out, HasSubstr("<counter name=\"load1\" desc="));
}

TEST_F(NodeExporterTest, WatchShowsTheValuesTheExporterPublishes) {
  const std::string interface =
      FirstLabel(exporter_->Metrics(), "node_network_receive_bytes_total", "device");
  ASSERT_FALSE(interface.empty()) << "the exporter shows no network device";
  const std::map<std::string, std::string> series = {
      {"/CPU/cpu0/idle", "node_cpu_seconds_total{cpu=\"0\",mode=\"idle\"}"},
      {"/Memory/MemTotal_bytes", "node_memory_MemTotal_bytes"},
      {"/Network/" + interface + "/receive_bytes_total",
       "node_network_receive_bytes_total{device=\"" + interface + "\"}"}};
  const std::string before = exporter_->Metrics();
  std::vector<std::string> args = {"-m", "node", "watch", exporter_->address(), "--count", "3"};
  for (const auto& [path, unused] : series) {
    args.push_back("--match");
    args.push_back(path);
  }
  ProgramResult watch = RunHostTool(args);
  const std::string after = exporter_->Metrics();
  ASSERT_EQ(watch.exit_code, 0) << watch.err;

  // These only grow or stay: every value the host shows lies between what the exporter said
  // just before and just after the watch.
  std::map<std::string, int> shown;
  for (const WatchedValue& watched : ParseWatchOutput(watch.out)) {
    if (watched.state != "value") continue;
    ASSERT_EQ(series.count(watched.path), 1u) << watched.path;
    const std::string& name = series.at(watched.path);
    std::optional<double> low = Number(SampleValue(before, name).value_or(""));
    std::optional<double> high = Number(SampleValue(after, name).value_or(""));
    std::optional<double> value = Number(watched.value);
    ASSERT_TRUE(low && high && value) << watched.path << " " << watched.value;
    EXPECT_LE(*low, *value) << watched.path;
    EXPECT_LE(*value, *high) << watched.path;
    ++shown[watched.path];
  }
  for (const auto& [path, unused] : series) EXPECT_GE(shown[path], 2) << path << "\n" << watch.out;
}

}  // namespace
}  // namespace testing_support
