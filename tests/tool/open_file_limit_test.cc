// feedprobe-host started with a soft open-file limit below the hard one runs with the hard
// limit, whatever the command: the kernel's view of the running process tells.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "support/monitor_fixture.h"
#include "tool/host_tool.h"
#include "tool/readme.h"
#include "tool/status_page.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr int kLoweredSoftLimit = 256;

struct Limits {
  long soft = -1;
  long hard = -1;
};

// The "Max open files" line of /proc/<process>/limits: soft and hard figures.
Limits OpenFileLimits(const std::string& process) {
  std::ifstream in("/proc/" + process + "/limits");
  Limits limits;
  for (std::string line; std::getline(in, line);) {
    const std::string name = "Max open files";
    if (line.rfind(name, 0) != 0) continue;
    std::istringstream(line.substr(name.size())) >> limits.soft >> limits.hard;
  }
  return limits;
}

// argv run by a shell that first lowers its soft limit, as a login shell or a service
// manager may have left it.
std::vector<std::string> UnderLoweredLimit(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "ulimit -Sn " + std::to_string(kLoweredSoftLimit) +
                                       " && exec \"$0\" \"$@\"",
                                   HostToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TEST(OpenFileLimit, EveryCommandRunsWithTheSoftLimitRaisedToTheHardLimit) {
  long hard = OpenFileLimits("self").hard;
  ASSERT_GT(hard, 0) << "no Max open files line in /proc/self/limits";
  if (hard <= kLoweredSoftLimit) GTEST_SKIP() << "the hard limit " << hard << " leaves nothing to raise";

  StatusPage page({"c1"});
  struct Case {
    std::vector<std::string> args;
    std::string running_line;  // printed once the command runs past its start
  } cases[] = {
      {{"-m", "tomcat", "serve", "--listen", "127.0.0.1:0", page.address()}, "serving http://"},
      {{"-m", "tomcat", "watch", page.address(), "--all"}, "round,host,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    ChildProcess tool(UnderLoweredLimit(c.args), HostToolEnvironment());
    ASSERT_TRUE(tool.WaitForLine(c.running_line, 20s)) << tool.out() << tool.err();
    Limits limits = OpenFileLimits(std::to_string(tool.pid()));
    EXPECT_EQ(limits.soft, hard);
    EXPECT_EQ(limits.hard, hard);
    EXPECT_EQ(tool.Stop(SIGTERM), 0) << tool.err();
    EXPECT_THAT(tool.err(), Not(HasSubstr("open-file limit")));
  }
}

// serve tells the figures after the address it serves; --help says where the ceiling is set.
TEST(OpenFileLimit, ServeTellsTheRaiseAndHelpNamesTheCeiling) {
  long hard = OpenFileLimits("self").hard;
  if (hard <= kLoweredSoftLimit) GTEST_SKIP() << "the hard limit " << hard << " leaves nothing to raise";
  StatusPage page({"c1"});
  ChildProcess serve(UnderLoweredLimit({"-m", "tomcat", "serve", "--listen", "127.0.0.1:0",
                                        page.address()}),
                     HostToolEnvironment());
  std::optional<std::string> raised = serve.WaitForLine("open-file limit raised from ", 20s);
  ASSERT_TRUE(raised) << serve.out() << serve.err();
  EXPECT_EQ(*raised, std::to_string(kLoweredSoftLimit) + " to " + std::to_string(hard));
  EXPECT_LT(serve.out().find("serving http://"), serve.out().find("open-file limit"));
  EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.err();

  ProgramResult help = RunHostTool({"--help"});
  EXPECT_THAT(help.out, HasSubstr("open-file limit"));
  EXPECT_THAT(help.out, HasSubstr("ulimit -Hn"));
}

// A hard limit too low for the hosts: serve still starts, a host that gets no descriptor fails
// with a text that names the limit rather than the network, and is tried again.
TEST(OpenFileLimit, AHostWithoutADescriptorNamesTheLimit) {
  if (kChecksNeedDescriptors) {
    GTEST_SKIP() << "the undefined-behaviour checks of this build need descriptors themselves";
  }
  EXPECT_THAT(FoldedReadme(), HasSubstr("A host that cannot get a descriptor fails with a text "
                                        "that names the limit and how many hosts share it "
                                        "(`Cannot reach HOST: No file descriptor left: the "
                                        "process has reached its open-file limit of 1024 with "
                                        "600 hosts monitored;"));
  // 40 hosts keep more than 40 descriptors; start-up needs about 10.
  const int kHardLimit = 40;
  const int kHosts = 40;
  std::vector<std::unique_ptr<StatusPage>> pages;
  std::vector<std::string> args = {"-m", "tomcat", "serve", "--listen", "127.0.0.1:0"};
  for (int i = 0; i < kHosts; ++i) {
    pages.push_back(std::make_unique<StatusPage>(std::vector<std::string>{"c1"}));
    args.push_back(pages.back()->address());
  }
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "ulimit -n " + std::to_string(kHardLimit) + " && exec \"$0\" \"$@\"",
                                   HostToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess serve(argv, HostToolEnvironment());
  ASSERT_TRUE(serve.WaitForLine("serving http://", 20s)) << serve.out() << serve.err();
  std::optional<std::string> limit = serve.WaitForLine("open-file limit ", 5s);
  EXPECT_EQ(limit, std::to_string(kHardLimit) + " (the hard limit)");

  const std::string named_limit = "No file descriptor left: the process has reached its "
                                  "open-file limit of " + std::to_string(kHardLimit) + " with ";
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (serve.err().find(named_limit) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.err();
  EXPECT_THAT(serve.err(), HasSubstr(named_limit));
  EXPECT_THAT(serve.err(), HasSubstr(" hosts monitored; raise the limit (ulimit -n)"));
  // The network is not blamed for what the limit did.
  EXPECT_THAT(serve.err(), testing::Not(HasSubstr("Couldn't connect to server")));
}

}  // namespace
}  // namespace testing_support
