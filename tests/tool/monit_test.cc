// The monit monitor type against a real Monit (Debian's monit), started in the foreground from a
// private control file: its web interface on a free port of 127.0.0.1 with a login, every file
// it writes in the test's folder, no mail server, no alert recipient and no M/Monit collector
// (so its events go to its log only), and checks of this machine, of a small process of the
// test, of a file that process wrote and of the web interface's own port on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "support/monitor_fixture.h"
#include "support/program_folder.h"
#include "tool/host_tool.h"
#include "tool/product_server.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;

const char kMonit[] = "/usr/bin/monit";
const char kUser[] = "feedprobe";
const char kPassword[] = "watchword";
const char kStatus[] = "/_status?format=xml";
// What the worker writes to its file, in pieces of a thousand bytes.
const int kWrittenBytes = 50000;

class PrivateMonit {
 public:
  PrivateMonit() : port_(FreePort()) {
    namespace fs = std::filesystem;
    const std::string folder = folder_.root();
    // The worker writes its file itself (a shell built-in, so the bytes count as the
    // process's own), then waits as the same process.
    worker_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c",
        "cd '" + folder + "' && i=0 && while [ $i -lt " + std::to_string(kWrittenBytes / 1000) +
            " ]; do printf '%01000d' 0 >> data; i=$((i+1)); done && echo $$ > worker.pid && exec sleep 600"});
    ReadUntil([&] { return ReadFile(folder + "/worker.pid"); },
              [](const std::string& pid) { return !pid.empty(); }, std::chrono::seconds(10));

    folder_.Write("monitrc",
                  "set daemon 1\n"
                  "set logfile " + folder + "/monit.log\n"
                  "set idfile " + folder + "/monit.id\n"
                  "set statefile " + folder + "/monit.state\n"
                  "set pidfile " + folder + "/monit.pid\n"
                  "set httpd port " + std::to_string(port_) + " and use address 127.0.0.1\n"
                  "  allow " + kUser + ":" + kPassword + "\n"
                  "check system feedprobe-machine\n"
                  "check process worker with pidfile " + folder + "/worker.pid\n"
                  "check file data with path " + folder + "/data\n"
                  "check host loopback with address 127.0.0.1\n"
                  "  if failed port " + std::to_string(port_) + " type tcp then alert\n");
    // Monit reads only a control file that its owner alone may read.
    fs::permissions(folder + "/monitrc", fs::perms::owner_read | fs::perms::owner_write);
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kMonit, "-I", "-c", folder + "/monitrc"});
  }
  ~PrivateMonit() { process_->Stop(SIGTERM, std::chrono::seconds(10)); }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string worker_pid() const {
    std::string pid = ReadFile(folder_.root() + "/worker.pid");
    return pid.substr(0, pid.find('\n'));
  }
  bool WaitUntilServing() {
    return WaitForDocument(*process_, port_, kStatus, Login(), std::chrono::seconds(20));
  }
  std::string Status() const { return GetDocument(port_, kStatus, Login()).value_or(""); }
  std::optional<std::string> StatusWithoutLogin() const { return GetDocument(port_, kStatus); }
  std::string log() const { return process_->out() + process_->err(); }

 private:
  static httplib::Headers Login() { return BasicLogin(kUser, kPassword); }

  ProgramFolder folder_;
  int port_;
  std::unique_ptr<ChildProcess> worker_;
  std::unique_ptr<ChildProcess> process_;
};

// The figure at `tags` of the service `name` in Monit's status document.
std::optional<std::string> ServiceFigure(const std::string& status, const std::string& name,
                                         const std::vector<std::string>& tags) {
  size_t start = status.find("<name>" + name + "</name>");
  if (start == std::string::npos) return std::nullopt;
  return ElementText(status.substr(start, status.find("</service>", start) - start), tags);
}

class MonitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kMonit)) {
      GTEST_SKIP() << "Monit is not installed (Debian package monit; "
                      "scripts/install-deps.sh installs it as root)";
    }
    monit_ = std::make_unique<PrivateMonit>();
    ASSERT_TRUE(monit_->WaitUntilServing()) << monit_->log();
  }

  // Waits until Monit has checked the worker and found it running.
  std::string WaitForWorker() {
    const std::string pid = monit_->worker_pid();
    return ReadUntil([this] { return monit_->Status(); },
                     [&](const std::string& status) { return ServiceFigure(status, "worker", {"pid"}) == pid; },
                     std::chrono::seconds(15));
  }

  static ProgramResult Run(const std::vector<std::string>& args) {
    return RunTypeWithLogin("monit", args, kUser, kPassword);
  }

  std::unique_ptr<PrivateMonit> monit_;
};

TEST_F(MonitTest, StatusNeedsTheLoginAndTheWebInterfaceListensOnTheLoopback) {
  EXPECT_FALSE(monit_->StatusWithoutLogin()) << "the status is open without a login";
  const std::string status = monit_->Status();
  EXPECT_EQ(ElementText(status, {"httpd", "address"}), "127.0.0.1") << status;
}

TEST_F(MonitTest, ListShowsEveryServiceByItsKindAndCheckIsClean) {
  ASSERT_THAT(WaitForWorker(), HasSubstr("<pid>" + monit_->worker_pid() + "</pid>")) << monit_->log();

  ProgramResult list = Run({"list", monit_->address()});
  ASSERT_EQ(list.exit_code, 0) << list.out << list.err;
  const std::vector<std::string> paths = {
      "/Monit/uptime", "/Systems/feedprobe-machine/status", "/Systems/feedprobe-machine/load-avg01",
      "/Systems/feedprobe-machine/cpu-user", "/Systems/feedprobe-machine/cpu-system",
      "/Systems/feedprobe-machine/cpu-wait", "/Systems/feedprobe-machine/memory-kilobyte",
      "/Processes/worker/memory-kilobyte", "/Processes/worker/cpu-percent",
      "/Processes/worker/write-bytes", "/Files/data/size", "/Hosts/loopback/status",
      "/Hosts/loopback/" + monit_->address() + "/responsetime"};
  for (const std::string& path : paths) {
    EXPECT_THAT(list.out, HasSubstr(path + " ")) << list.out;
  }

  ProgramResult check = Run({"check", monit_->address()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("no problems found"));
  // The bytes a process wrote only grow and are marked so; its memory is not.
  ProgramResult normalised = Run({"check", monit_->address(), "--normalised"});
  EXPECT_THAT(normalised.out, HasSubstr("<object name=\"worker\" class=\"Process\">"));
  EXPECT_THAT(normalised.out, HasSubstr("<counter name=\"write-bytes\" type=\"counter\""));
  EXPECT_THAT(normalised.out, HasSubstr("<counter name=\"memory-kilobyte\" desc="));
}

TEST_F(MonitTest, WatchShowsWhatMonitFoundOfTheWorkerAndItsFile) {
  ASSERT_THAT(WaitForWorker(), HasSubstr("<pid>" + monit_->worker_pid() + "</pid>")) << monit_->log();

  std::vector<std::string> args = {"watch", monit_->address(), "--count", "3"};
  for (const char* path : {"/Processes/worker/pid", "/Processes/worker/write-bytes", "/Processes/worker/threads",
                           "/Files/data/size", "/Files/data/status", "/Monit/poll"}) {
    args.insert(args.end(), {"--match-exact", path});
  }
  ProgramResult watch = Run(args);
  ASSERT_EQ(watch.exit_code, 0) << watch.err;
  // The worker is asleep and its file complete: the document says the same now as during the
  // watch.
  const std::string status = monit_->Status();
  std::map<std::string, std::optional<std::string>> expected = {
      {"/Processes/worker/pid", ServiceFigure(status, "worker", {"pid"})},
      {"/Processes/worker/write-bytes", ServiceFigure(status, "worker", {"write", "bytesgeneric", "total"})},
      {"/Processes/worker/threads", ServiceFigure(status, "worker", {"threads"})},
      {"/Files/data/size", ServiceFigure(status, "data", {"size"})},
      {"/Files/data/status", ServiceFigure(status, "data", {"status"})},
      {"/Monit/poll", ElementText(status, {"poll"})}};
  EXPECT_EQ(expected["/Processes/worker/pid"], monit_->worker_pid());
  EXPECT_EQ(expected["/Files/data/size"], std::to_string(kWrittenBytes));
  EXPECT_GE(Number(expected["/Processes/worker/write-bytes"].value_or("")).value_or(0), kWrittenBytes) << status;
  EXPECT_EQ(expected["/Monit/poll"], "1");

  std::map<std::string, int> shown;
  for (const WatchedValue& watched : ParseWatchOutput(watch.out)) {
    if (watched.state != "value") continue;
    EXPECT_EQ(Number(watched.value), Number(expected[watched.path].value_or("")))
        << watched.path << " " << watched.value;
    ++shown[watched.path];
  }
  for (const auto& [path, value] : expected) EXPECT_GE(shown[path], 2) << path << "\n" << watch.out;
}

}  // namespace
}  // namespace testing_support
