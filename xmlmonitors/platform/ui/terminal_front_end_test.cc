// The terminal front-end as a person uses it: a child process whose controlling terminal is a
// pseudo-terminal runs the dialog; the test types into the master side and reads the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/test_dialog.h"
#include "support/pseudo_terminal.h"

namespace platform::ui {
namespace {

using testing_support::PseudoTerminalChild;

// What the child reports when its dialog has ended.
std::string RunDialogInChild(int scale) {
  int help_calls = 0;
  FeedprobeHostWindow host{FEEDPROBE_HOST_WINDOW_MARKER, &help_calls,
                           [](void* context, uint32_t message, uintptr_t, intptr_t) {
                             if (message == FEEDPROBE_HELP_MESSAGE) ++*static_cast<int*>(context);
                             return intptr_t{0};
                           }};
  ui_testing::TestDialog dialog;
  const int code =
      RunDialog(ui_testing::TestTemplate(300, true, scale), &host, dialog.Procedure(), 0);
  std::string report = "end=" + std::to_string(code) + " ticks=";
  for (const std::string& label : dialog.labels_at_ok) report += label + ",";
  report += " sizing=";
  for (const std::string& line : dialog.log) {
    if (line.rfind("sizing ", 0) == 0) report += line.substr(7) + ";";
    if (line.rfind("help ", 0) == 0) report += " help=" + line.substr(5) + " ";
  }
  report += "calls=" + std::to_string(help_calls) +
            " width=" + std::to_string(dialog.window_at_end.width()) +
            " live=" + std::to_string(dialog.live_data);
  return report;
}

TEST(TerminalFrontEnd, APersonTicksTwoCountersResizesAndPressesEnter) {
  // Twice the size of an 80 × 24 terminal: shown scaled down until the terminal grows.
  PseudoTerminalChild terminal(24, 80, [] { return RunDialogInChild(2); });
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.WaitFor("Terminal Test")) << terminal.screen().Text();
  ASSERT_TRUE(terminal.WaitFor("Root")) << terminal.screen().Text();
  terminal.Settle();
  // The keys are named on the bottom row.
  EXPECT_NE(terminal.screen().Row(23).find("Esc cancel"), std::string::npos)
      << terminal.screen().Text();
  const std::string down = "\033OB", tab = "\t";
  // Tree: Root is selected at the start; A, then B (the list fills with B's counters); list:
  // alpha ticked, zeta ticked.
  for (const std::string& keys :
       {down, down, tab, down, std::string(" "), down, down, std::string(" ")}) {
    terminal.Type(keys);
  }
  terminal.Resize(50, 160);
  terminal.Type("\033OP");  // F1 with the focus on the list
  terminal.Type("\r");

  EXPECT_TRUE(terminal.Finish()) << "the dialog did not end; screen:\n" << terminal.screen().Text();
  // 80 × 24 cells offer 480 × 299 pixels above the key line (snapped back to the created
  // size), 160 × 50 offer 960 × 637, which the dialog takes.
  EXPECT_EQ(terminal.report(),
            "end=1 ticks=alpha 2000,Mid 1000,zeta 2000, sizing=0,0,480,299;0,0,960,637; help=11 "
            "calls=1 width=960 live=0");
}

TEST(TerminalFrontEnd, TooSmallATerminalSaysSoUntilItGrows) {
  // The dialog needs 62 × 22 cells with its frame and the key line.
  PseudoTerminalChild terminal(15, 60, [] { return RunDialogInChild(1); });
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.WaitFor("Terminal too small")) << terminal.screen().Text();
  EXPECT_NE(terminal.screen().Text().find("needs 62x22"), std::string::npos)
      << terminal.screen().Text();
  EXPECT_EQ(terminal.screen().FindRow("[ OK ]"), -1) << terminal.screen().Text();
  // Keys other than Esc do nothing meanwhile.
  terminal.Type("\r");
  terminal.Resize(24, 80);
  ASSERT_TRUE(terminal.WaitFor("[ OK ]")) << terminal.screen().Text();
  EXPECT_EQ(terminal.screen().FindRow("too small"), -1) << terminal.screen().Text();
  terminal.Type("\033");
  EXPECT_TRUE(terminal.Finish());
  EXPECT_EQ(terminal.report().substr(0, 6), "end=0 ") << terminal.report();
}

TEST(TerminalFrontEnd, AnErrorInTheDialogLeavesTheTerminalAsItWas) {
  PseudoTerminalChild terminal(24, 80, [] {
    ui_testing::TestDialog dialog;
    DialogProcedure procedure = [&dialog](Dialog& shown, Message& message) {
      if (message.kind == MessageKind::kHelp) throw std::runtime_error("broken");
      return dialog.Procedure()(shown, message);
    };
    std::string report;
    try {
      RunDialog(ui_testing::TestTemplate(), nullptr, procedure, 0);
      report = "ended ";
    } catch (const std::runtime_error& error) {
      report = std::string(error.what()) + " ";
    }
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    report += now.sa_handler == SIG_DFL ? "sigint=default" : "sigint=other";
    return report;
  });
  ASSERT_TRUE(terminal.WaitFor("Terminal Test")) << terminal.screen().Text();
  terminal.Type("\033OP");  // F1: the procedure throws
  EXPECT_TRUE(terminal.Finish()) << terminal.screen().Text();
  EXPECT_EQ(terminal.report(), "broken sigint=default");
  EXPECT_FALSE(terminal.screen().alternate_screen());
  EXPECT_TRUE(terminal.screen().cursor_visible());
}

}  // namespace
}  // namespace platform::ui
