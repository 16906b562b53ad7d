// A child process whose controlling terminal is a pseudo-terminal: the test types into the
// master side and reads the screen through a VirtualTerminal, as a person at a terminal would.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "support/virtual_terminal.h"

namespace testing_support {

class PseudoTerminalChild {
 public:
  // Runs body in the child with TERM=xterm and FEEDPROBE_UI=terminal; what it returns is the
  // child's report. The child's /dev/tty is the pseudo-terminal.
  PseudoTerminalChild(int rows, int columns, const std::function<std::string()>& body);
  // Kills and reaps a child that is still running.
  ~PseudoTerminalChild();
  PseudoTerminalChild(const PseudoTerminalChild&) = delete;
  PseudoTerminalChild& operator=(const PseudoTerminalChild&) = delete;

  bool started() const { return child_ > 0; }
  // Reads output until the screen shows the text; false when it did not within the limit.
  bool WaitFor(const std::string& text, int limit_ms = 15000);
  // Reads output until the screen meets the condition; false when it did not within the limit.
  bool WaitUntil(const std::function<bool(const VirtualTerminal&)>& condition, int limit_ms);
  // Reads output until it has been quiet for quiet_ms (at most limit_ms).
  void Settle(int quiet_ms = 200, int limit_ms = 3000);
  // Writes keys to the child and lets it draw.
  void Type(const std::string& keys);
  // Changes the size as a terminal window does: the child gets SIGWINCH.
  void Resize(int rows, int columns);
  void Signal(int number);
  // Waits for the child to end (killing it after the limit); true when it exited by itself.
  bool Finish(int limit_ms = 20000);

  int exit_status() const { return status_; }
  const std::string& report() const { return report_; }
  const VirtualTerminal& screen() const { return screen_; }
  // Everything the child wrote, control sequences included.
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(int wait_ms);

  int master_ = -1;
  int report_fd_ = -1;
  pid_t child_ = -1;
  int status_ = -1;
  std::string report_;
  std::string output_;
  VirtualTerminal screen_;
};

}  // namespace testing_support
