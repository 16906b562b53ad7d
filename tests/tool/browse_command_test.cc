// feedprobe-host browse: the login options fill the login dialog, and a browse that cannot
// show a dialog or load the list says so and exits with 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/monitor_fixture.h"
#include "tool/host_tool.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;

// The login dialog is confirmed as it is filled, then the JVM's memory counter is chosen.
const char kConfirmAndChoose[] =
    "dialog 203\npress OK\n"
    "dialog 101\nselect Performance Data Root > JVM > Memory\ntick used\npress OK\n";

TEST(HostToolBrowse, LoginOptionsFillTheLoginDialog) {
  DemoServer demo;
  ProgramFolder scratch;
  scratch.Write("browse.script", kConfirmAndChoose);
  scratch.Write("password", "demo\n");
  ProgramResult login = RunHostTool(
      {"-m", "tomcat", "login-string", demo.address(), "--user", "demo", "--password", "demo"});
  ASSERT_EQ(login.exit_code, 0) << login.err;
  const std::string encoded = login.out.substr(0, login.out.find('\n'));
  const std::vector<std::vector<std::string>> logins = {
      {"--user", "demo", "--password", "demo"},
      {"--user", "demo", "--password-file", scratch.root() + "/password"},
      {"--login", encoded},
  };
  for (const std::vector<std::string>& options : logins) {
    std::vector<std::string> args = {"-m", "tomcat", "browse", demo.address()};
    args.insert(args.end(), options.begin(), options.end());
    ProgramResult result =
        RunHostTool(args, {{"FEEDPROBE_UI", "script:" + scratch.root() + "/browse.script"}});
    EXPECT_EQ(result.exit_code, 0) << options[0] << ": " << result.err;
    EXPECT_THAT(result.out, HasSubstr("/JVM/Memory/used\t")) << options[0];
  }
}

TEST(HostToolBrowse, SaysWhyNothingCouldBeChosen) {
  DemoServer demo;
  ProgramFolder scratch;
  // Without login information the list cannot be read; the dialog shows why and is cancelled.
  scratch.Write("cancel.script", "dialog 203\npress OK\ndialog 101\npress Cancel\n");
  struct Case {
    std::vector<std::string> argv_prefix;
    std::string ui;
    std::string text;
  } cases[] = {
      {{}, "none", "no dialog can be shown: FEEDPROBE_UI is none"},
      {{}, "curses", "FEEDPROBE_UI=\"curses\" names no dialog front-end; it is terminal, "
                     "script:PATH or none"},
      // Without a controlling terminal the terminal front-end cannot draw.
      {{"/usr/bin/setsid"}, "", "no dialog can be shown: the terminal front-end needs a terminal"},
      {{}, "script:" + scratch.root() + "/cancel.script",
       demo.address() + ": the counters cannot be read: The server " + demo.address() +
           " answered HTTP 401"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = c.argv_prefix;
    for (const std::string& arg : {HostToolPath(), std::string("-m"), std::string("tomcat"),
                                   std::string("browse"), demo.address()}) {
      argv.push_back(arg);
    }
    ProgramResult result = RunProgram(argv, HostToolEnvironment({{"FEEDPROBE_UI", c.ui}}));
    EXPECT_EQ(result.exit_code, 1) << c.ui << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.ui;
    EXPECT_THAT(result.err, HasSubstr(c.text)) << c.ui;
  }
}

}  // namespace
}  // namespace testing_support
