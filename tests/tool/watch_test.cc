// watch as a person and a script meet it: rates of counters that only grow, a list that
// changes while it runs, and the live table in a terminal of 80x24.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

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

// What a terminal shows of the bytes written to it: cursor movement, clearing, line wrap and
// scrolling, as far as the live table uses them.
class Screen {
 public:
  Screen(size_t columns, size_t rows) : columns_(columns), rows_(rows) {}

  void Write(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = bytes.find_first_of("ABCDHJKfm", i + 2);
        if (end == std::string::npos) return;
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end;
      } else if (c == '\r') {
        column_ = 0;
      } else if (c == '\n') {
        NewLine();
      } else if ((c & 0xC0) == 0x80 && column_ > 0) {
        rows_[row_][column_ - 1].push_back(static_cast<char>(c));  // rest of a character
      } else {
        if (column_ == columns_) {  // the terminal wraps at the right margin
          column_ = 0;
          NewLine();
        }
        Put(static_cast<char>(c));
      }
    }
  }

  std::string Row(size_t row) const {
    std::string text;
    for (const std::string& cell : rows_[row]) text += cell;
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  size_t Width(size_t row) const {
    size_t width = rows_[row].size();
    while (width > 0 && rows_[row][width - 1] == " ") --width;
    return width;
  }

 private:
  void Put(char c) {
    std::vector<std::string>& row = rows_[row_];
    if (row.size() <= column_) row.resize(column_ + 1, " ");
    row[column_++] = std::string(1, c);
  }
  void NewLine() {
    if (row_ + 1 < rows_.size()) {
      ++row_;
    } else {
      rows_.erase(rows_.begin());
      rows_.emplace_back();
    }
  }
  void Control(const std::string& arguments, char command) {
    switch (command) {
      case 'H': case 'f': row_ = 0; column_ = 0; break;
      case 'K': if (rows_[row_].size() > column_) rows_[row_].resize(column_); break;
      case 'J':
        if (arguments == "2") {
          for (auto& row : rows_) row.clear();
        } else {
          if (rows_[row_].size() > column_) rows_[row_].resize(column_);
          for (size_t r = row_ + 1; r < rows_.size(); ++r) rows_[r].clear();
        }
        break;
      default: break;
    }
  }

  size_t columns_;
  std::vector<std::vector<std::string>> rows_;  // one string per character cell
  size_t row_ = 0, column_ = 0;
};

// A long list in a terminal of 80x24 after a few rounds: the title and the header at the top,
// as many rows as fit, the rest counted, no line wider than the terminal, nothing scrolled.
TEST(Watch, LiveTableFitsATerminalOf80x24) {
  std::vector<std::string> connectors;
  for (int i = 1; i <= 10; ++i) connectors.push_back("http-nio-80" + std::to_string(10 + i));
  StatusPage page(connectors);  // 4 memory counters and 9 per connector: 94 rows
  std::map<std::string, std::string> environment = HostToolEnvironment({{"TERM", "xterm"}});
  std::vector<std::string> argv = {HostToolPath(), "-m", "tomcat", "watch", page.address(),
                                   "--all", "--count", "3"};

  int master = -1;
  winsize size{24, 80, 0, 0};
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (const auto& [name, value] : environment) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Screen screen(80, 24);
  std::string written;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd poll_fd{master, POLLIN, 0};
    if (poll(&poll_fd, 1, 200) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // the child has ended
    written.append(buffer, static_cast<size_t>(got));
    screen.Write(std::string(buffer, static_cast<size_t>(got)));
  }
  int status = 0;
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "watch did not end after 3 rounds";
  }
  close(master);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << written;

  std::string all_rows;
  for (size_t row = 0; row < 24; ++row) all_rows += screen.Row(row) + "\n";
  EXPECT_THAT(screen.Row(0), StartsWith("tomcat on " + page.address() + ", every 3000 ms, round 3"))
      << all_rows;
  EXPECT_THAT(screen.Row(2), StartsWith("COUNTER")) << all_rows;
  EXPECT_THAT(screen.Row(2), HasSubstr("VALUE")) << all_rows;
  for (size_t row = 3; row < 22; ++row) {
    EXPECT_THAT(screen.Row(row), testing::AnyOf(StartsWith("/JVM/"), StartsWith("…")))
        << "row " << row << "\n" << all_rows;
    EXPECT_THAT(screen.Row(row), testing::ContainsRegex(" [0-9]+ .*value")) << all_rows;
  }
  EXPECT_EQ(screen.Row(22), "... 75 more") << all_rows;
  EXPECT_EQ(screen.Row(23), "") << all_rows;
  for (size_t row = 0; row < 24; ++row) EXPECT_LE(screen.Width(row), 80u) << all_rows;
}

}  // namespace
}  // namespace testing_support
