// watch as a person and a script meet it: rates of counters that only grow, a list that
// changes while it runs, and the live table in a terminal of 80x24.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "support/pseudo_terminal.h"
#include "tool/host_tool.h"
#include "tool/status_page.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Characters of a UTF-8 text (the table cuts long paths with an ellipsis).
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::string RoundPrefix(int round) { return "{\"round\": " + std::to_string(round) + ","; }

// Counters of type="counter" get a rate per second from their second value on, from the
// values' own time stamps (the page's requestCount grows by 100 per second); gauges never.
// The list is read again: a connector that appears is watched, one that vanishes is dropped.
TEST(Watch, ShowsRatesOfCountersAndFollowsTheList) {
  StatusPage page({"old"});
  ChildProcess watch({HostToolPath(), "-m", "tomcat", "watch", page.address(), "--match",
                      "/Connectors/", "--format", "json", "--list-every", "1"},
                     HostToolEnvironment());
  ASSERT_TRUE(watch.WaitForLine(RoundPrefix(3), 30s)) << watch.err();
  ASSERT_TRUE(watch.WaitForLine(RoundPrefix(4), 10s)) << watch.err();

  std::vector<std::string> requests = LinesWith(watch.out(), "/Connectors/old/requestCount");
  std::vector<std::string> with_value;
  for (const std::string& line : requests) {
    if (line.find("\"value\": ") != std::string::npos) with_value.push_back(line);
  }
  ASSERT_GE(with_value.size(), 2u) << watch.out();
  EXPECT_THAT(with_value[0], Not(HasSubstr("\"rate\"")));
  std::smatch rate;
  ASSERT_TRUE(std::regex_search(with_value[1], rate, std::regex("\"rate\": ([0-9.e+]+)")))
      << with_value[1];
  EXPECT_NEAR(std::stod(rate[1]), 100, 10) << with_value[1];
  for (const std::string& line : LinesWith(watch.out(), "/maxThreads")) {
    EXPECT_THAT(line, Not(HasSubstr("\"rate\"")));
  }

  page.SetConnectors({"new"});
  std::optional<std::string> first_new;
  for (int round = 5; round < 12 && !first_new; ++round) {
    ASSERT_TRUE(watch.WaitForLine(RoundPrefix(round), 10s)) << watch.err();
    std::vector<std::string> added = LinesWith(watch.out(), "/Connectors/new/maxThreads");
    if (!added.empty()) first_new = added.front();
  }
  ASSERT_TRUE(first_new) << watch.out();
  int round = std::stoi(first_new->substr(std::string("{\"round\": ").size()));
  // The whole round after it has been written once the next one starts.
  ASSERT_TRUE(watch.WaitForLine(RoundPrefix(round + 2), 10s)) << watch.err();
  std::vector<std::string> next = LinesWith(watch.out(), RoundPrefix(round + 1));
  EXPECT_EQ(next.size(), 9u) << watch.out();  // the new connector's counters, nothing else
  for (const std::string& line : next) EXPECT_THAT(line, HasSubstr("/Connectors/new/"));
  EXPECT_EQ(watch.Stop(SIGINT), 0) << watch.err();
}

// A long list in a terminal of 80x24 after a few rounds: the title and the header at the top,
// as many rows as fit, the rest counted, no line wider than the terminal, nothing scrolled.
TEST(Watch, LiveTableFitsATerminalOf80x24) {
  std::vector<std::string> connectors;
  for (int i = 1; i <= 10; ++i) connectors.push_back("http-nio-80" + std::to_string(10 + i));
  StatusPage page(connectors);  // 4 memory counters and 9 per connector: 94 rows
  std::map<std::string, std::string> environment = HostToolEnvironment({{"TERM", "xterm"}});
  std::vector<std::string> argv = {HostToolPath(), "-m", "tomcat", "watch", page.address(),
                                   "--all", "--count", "3"};
  PseudoTerminalChild watch(24, 80, [&]() -> std::string {
    for (const auto& [name, value] : environment) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    return "cannot run " + argv[0];
  });
  ASSERT_TRUE(watch.started());
  ASSERT_TRUE(watch.Finish(60000)) << "watch did not end after 3 rounds\n" << watch.output();
  ASSERT_TRUE(WIFEXITED(watch.exit_status()) && WEXITSTATUS(watch.exit_status()) == 0)
      << watch.report() << watch.output();
  const VirtualTerminal& screen = watch.screen();

  const std::string all_rows = screen.Text();
  EXPECT_THAT(screen.Row(0), StartsWith("tomcat on " + page.address() + ", every 3000 ms, round 3"))
      << all_rows;
  EXPECT_THAT(screen.Row(2), StartsWith("COUNTER")) << all_rows;
  EXPECT_THAT(screen.Row(2), HasSubstr("VALUE")) << all_rows;
  for (int row = 3; row < 22; ++row) {
    EXPECT_THAT(screen.Row(row), testing::AnyOf(StartsWith("/JVM/"), StartsWith("…")))
        << "row " << row << "\n" << all_rows;
    EXPECT_THAT(screen.Row(row), testing::ContainsRegex(" [0-9]+ .*value")) << all_rows;
  }
  EXPECT_EQ(screen.Row(22), "... 75 more") << all_rows;
  EXPECT_EQ(screen.Row(23), "") << all_rows;
  for (int row = 0; row < 24; ++row) EXPECT_LE(CharacterCount(screen.Row(row)), 80u) << all_rows;
}

}  // namespace
}  // namespace testing_support
