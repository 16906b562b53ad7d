// A person browsing in a terminal: a child process whose controlling terminal is a
// pseudo-terminal opens the browse dialog of a staged copy; the test types the keys and reads
// the screen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/monitor_fixture.h"
#include "support/pseudo_terminal.h"

namespace {

using testing_support::MonitorFixture;
using testing_support::PseudoTerminalChild;

constexpr const char* kList = R"(<PerformanceMonitor>
  <object class="Pool" name="B"><counter name="x"/><counter name="w"/></object>
  <object class="Pool" name="A"><counter name="y"/></object>
</PerformanceMonitor>)";

// The chosen counters' display paths, one per line.
std::string BrowseInChild(MonitorFixture& fixture) {
  BrowsedMeasurement* measurements = nullptr;
  int32_t count = 0;
  char text[512] = {};
  int32_t result = fixture.plugin().Get<decltype(::BrowseMonitorExBiggerDesc)>(
      "BrowseMonitorExBiggerDesc")(nullptr, fixture.host().c_str(), &measurements, &count, text,
                                   sizeof text);
  std::string report = "result=" + std::to_string(result) + "\n";
  for (int32_t i = 0; i < count; ++i) report += std::string(measurements[i].display_path) + "\n";
  std::free(measurements);
  return report;
}

const std::string kDown = "\033OB";

TEST(BrowseInATerminal, MoveToAComponentTickTwoCountersAndPressEnter) {
  MonitorFixture fixture;
  fixture.ServeSample(kList);
  ASSERT_EQ(fixture.Start(), 0);
  PseudoTerminalChild terminal(24, 80, [&fixture] { return BrowseInChild(fixture); });
  ASSERT_TRUE(terminal.WaitFor("Performance Data Root")) << terminal.screen().Text();
  // Pool "B" is selected at the start, so its counters w and x are listed; both ticked.
  ASSERT_TRUE(terminal.WaitFor("[ ] x")) << terminal.screen().Text();
  for (const std::string& keys : {std::string("\t"), kDown, std::string(" "), kDown,
                                  std::string(" "), std::string("\r")})
    terminal.Type(keys);
  EXPECT_TRUE(terminal.Finish()) << "the dialog did not end; screen:\n" << terminal.screen().Text();
  EXPECT_EQ(terminal.report(), "result=0\n/B/w\n/B/x\n");
}

int Count(const std::string& text, char c) { return static_cast<int>(std::count(text.begin(), text.end(), c)); }

TEST(BrowseInATerminal, ReadableFromEightyByTwentyFourUp) {
  MonitorFixture fixture;
  fixture.ServeSample(kList);
  ASSERT_EQ(fixture.Start("EnableRecursiveSelection=true\n"), 0);
  struct Size {
    int rows, columns;
  };
  for (const Size size : {Size{24, 80}, Size{40, 120}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    PseudoTerminalChild terminal(size.rows, size.columns,
                                 [&fixture] { return BrowseInChild(fixture); });
    // The first component is selected at the start, its counters listed.
    ASSERT_TRUE(terminal.WaitFor("[ ] x")) << terminal.screen().Text();
    terminal.Settle();
    const auto& screen = terminal.screen();
    const std::string text = screen.Text();
    // The labels and the whole button share a row above the tree's frame.
    const int labels = screen.FindRow("Measured Components:");
    ASSERT_GE(labels, 0) << text;
    EXPECT_NE(screen.Row(labels).find("[Select Recursively]"), std::string::npos) << text;
    EXPECT_NE(screen.Row(labels).find("Performance Counters:"), std::string::npos) << text;
    EXPECT_LT(labels, screen.FindRow("Performance Data Root") - 1) << text;
    // The description's group box is its only frame, inside the host's without touching it.
    const int caption = screen.FindRow("Component/Counter Description");
    ASSERT_GE(caption, 0) << text;
    EXPECT_EQ(Count(screen.Row(caption + 1), '|'), 6) << text;
    EXPECT_EQ(Count(screen.Row(caption + 1), '+'), 0) << text;
    const int buttons = screen.FindRow("Cancel");
    ASSERT_GT(buttons, caption) << text;
    for (int row = caption + 2; row < buttons; ++row) EXPECT_LE(Count(screen.Row(row), '+'), 2) << text;
    EXPECT_NE(screen.Row(buttons).find("OK"), std::string::npos) << text;
    EXPECT_NE(screen.Row(buttons).find("Help"), std::string::npos) << text;
    // One line of keys at the bottom.
    EXPECT_NE(screen.Row(size.rows - 1).find("Space tick"), std::string::npos) << text;
    // The focus starts in the tree: Down selects the next component and lists its counter.
    terminal.Type(kDown);
    EXPECT_TRUE(terminal.WaitFor("[ ] y", 3000)) << screen.Text();
    terminal.Type("\033");
    EXPECT_TRUE(terminal.Finish());
    EXPECT_EQ(terminal.report(), "result=0\n");
  }
}

TEST(BrowseInATerminal, BelowEightyByTwentyFourItSaysTheTerminalIsTooSmall) {
  MonitorFixture fixture;
  fixture.ServeSample(kList);
  ASSERT_EQ(fixture.Start(), 0);
  PseudoTerminalChild terminal(15, 60, [&fixture] { return BrowseInChild(fixture); });
  ASSERT_TRUE(terminal.WaitFor("Terminal too small")) << terminal.screen().Text();
  EXPECT_NE(terminal.screen().Text().find("needs 80x24"), std::string::npos)
      << terminal.screen().Text();
  EXPECT_EQ(terminal.screen().FindRow("Performance Data Root"), -1) << terminal.screen().Text();
  terminal.Resize(24, 80);
  EXPECT_TRUE(terminal.WaitFor("Performance Data Root", 3000)) << terminal.screen().Text();
  terminal.Type("\033");
  EXPECT_TRUE(terminal.Finish());
}

int g_host_interrupts = 0;
void HostInterruptHandler(int) { ++g_host_interrupts; }

// The host's own SIGINT handler is in place before the dialogs; the report says whether it is
// again afterwards, and whether SIGWINCH has its default disposition again.
std::string BrowseWithHostHandlers(MonitorFixture& fixture) {
  struct sigaction host {};
  host.sa_handler = HostInterruptHandler;
  sigaction(SIGINT, &host, nullptr);
  std::string report = BrowseInChild(fixture);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  report += now.sa_handler == HostInterruptHandler ? "sigint=host " : "sigint=other ";
  sigaction(SIGWINCH, nullptr, &now);
  report += now.sa_handler == SIG_DFL ? "sigwinch=default " : "sigwinch=other ";
  report += "host-interrupts=" + std::to_string(g_host_interrupts);
  return report;
}

TEST(BrowseInATerminal, AfterTheLoginDialogResizeAndCtrlCStillWork) {
  MonitorFixture fixture;
  fixture.ServeSample(kList);
  ASSERT_EQ(fixture.Start("QueryLoginInfo=1\n"), 0);
  PseudoTerminalChild terminal(24, 80, [&fixture] { return BrowseWithHostHandlers(fixture); });
  ASSERT_TRUE(terminal.WaitFor("Enter login information")) << terminal.screen().Text();
  terminal.Type("bob\r");
  ASSERT_TRUE(terminal.WaitFor("Performance Data Root")) << terminal.screen().Text();
  ASSERT_TRUE(terminal.screen().alternate_screen());

  // The second dialog follows the terminal's new size: its frame reaches the right edge and
  // the keys move to the new bottom row.
  terminal.Resize(40, 120);
  EXPECT_TRUE(terminal.WaitUntil(
      [](const auto& screen) { return screen.Row(39).find("Space tick") != std::string::npos; },
      3000))
      << terminal.screen().Text();
  EXPECT_EQ(terminal.screen().Row(0).size(), 120u) << terminal.screen().Text();

  // Ctrl-C ends it as Cancel; the terminal and the host's handlers are as they were.
  terminal.Type("\003");
  EXPECT_TRUE(terminal.Finish()) << "the dialog did not end; screen:\n" << terminal.screen().Text();
  EXPECT_EQ(terminal.report(), "result=0\nsigint=host sigwinch=default host-interrupts=0");
  EXPECT_FALSE(terminal.screen().alternate_screen());
  EXPECT_TRUE(terminal.screen().cursor_visible());
  EXPECT_FALSE(terminal.screen().application_keys());
}

TEST(BrowseInATerminal, SigtermRestoresTheTerminalAndThenEndsTheProcess) {
  MonitorFixture fixture;
  fixture.ServeSample(kList);
  ASSERT_EQ(fixture.Start(), 0);
  PseudoTerminalChild terminal(24, 80, [&fixture] { return BrowseInChild(fixture); });
  ASSERT_TRUE(terminal.WaitFor("Performance Data Root")) << terminal.screen().Text();
  terminal.Signal(SIGTERM);
  EXPECT_FALSE(terminal.Finish());
  // The process meets SIGTERM as it would have without the dialog, after the terminal is back.
  EXPECT_TRUE(WIFSIGNALED(terminal.exit_status()) && WTERMSIG(terminal.exit_status()) == SIGTERM)
      << terminal.exit_status();
  EXPECT_FALSE(terminal.screen().alternate_screen());
  EXPECT_TRUE(terminal.screen().cursor_visible());
}

}  // namespace
