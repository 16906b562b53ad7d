/*
 * Runs a function in a forked child attached to a new pseudo-terminal and feeds what the child
 * draws into a VirtualTerminal. The child's returned string comes back through a pipe, read only
 * after the child ends in Finish. Each wait polls the master side in slices through ReadSome,
 * which appends to output_ and the screen, so the screen only advances while some method is
 * reading.
 */
#include "support/pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace testing_support {

using Clock = std::chrono::steady_clock;

PseudoTerminalChild::PseudoTerminalChild(int rows, int columns,
                                         const std::function<std::string()>& body)
    : screen_(rows, columns) {
  int report_pipe[2];
  // If the pipe fails, child_ and master_ stay -1 and started() is false.
  if (pipe(report_pipe) != 0) return;
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  // forkpty returns -1 on failure, leaving the object unstarted; it returns 0 in the child.
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ == 0) {
    close(report_pipe[0]);
    setenv("TERM", "xterm", 1);
    setenv("FEEDPROBE_UI", "terminal", 1);
    std::string report;
    try {
      report = body();
    } catch (...) {
      report = "exception";
    }
    // _exit skips the atexit handlers and static destructors inherited by fork; exit code 2 marks
    // a failed report write, which Finish still counts as exiting by itself.
    if (write(report_pipe[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  // Closing the parent's write end lets Finish's reads reach end of file once the child has
  // exited.
  close(report_pipe[1]);
  report_fd_ = report_pipe[0];
}

PseudoTerminalChild::~PseudoTerminalChild() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (report_fd_ >= 0) close(report_fd_);
}

bool PseudoTerminalChild::ReadSome(int wait_ms) {
  pollfd poll_fd{master_, POLLIN, 0};
  // Zero means timeout and a negative value means error; both count as no data.
  if (poll(&poll_fd, 1, wait_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;
  const std::string bytes(buffer, static_cast<std::size_t>(got));
  output_ += bytes;
  screen_.Feed(bytes);
  return true;
}

bool PseudoTerminalChild::WaitFor(const std::string& text, int limit_ms) {
  return WaitUntil([&text](const VirtualTerminal& screen) { return screen.FindRow(text) >= 0; },
                   limit_ms);
}

bool PseudoTerminalChild::WaitUntil(const std::function<bool(const VirtualTerminal&)>& condition,
                                    int limit_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (!condition(screen_)) {
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero limit.
    if (Clock::now() >= deadline) return false;
    ReadSome(50);
  }
  // What the same update still sends arrives too.
  Settle(100, 1000);
  return true;
}

void PseudoTerminalChild::Settle(int quiet_ms, int limit_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  // Stops at the first interval of quiet_ms with no output, or at the limit.
  while (Clock::now() < deadline && ReadSome(quiet_ms)) {
  }
}

void PseudoTerminalChild::Type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return;
  Settle();
}

void PseudoTerminalChild::Resize(int rows, int columns) {
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  // Setting the size on the master side is what delivers SIGWINCH to the child.
  ioctl(master_, TIOCSWINSZ, &size);
  screen_.Resize(rows, columns);
  Settle(400);
}

void PseudoTerminalChild::Signal(int number) {
  if (child_ > 0) kill(child_, number);
}

bool PseudoTerminalChild::Finish(int limit_ms) {
  if (child_ <= 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  pid_t ended = 0;
  // Keeps draining output while waiting, so the child is not stalled on a full terminal buffer.
  while ((ended = waitpid(child_, &status_, WNOHANG)) == 0 && Clock::now() < deadline) {
    ReadSome(50);
  }
  if (ended == 0) {
    kill(child_, SIGKILL);
    waitpid(child_, &status_, 0);
  }
  child_ = -1;
  Settle(50, 500);
  char buffer[1024];
  // Read until end of file, which comes once the child's write end is gone.
  for (ssize_t got; (got = read(report_fd_, buffer, sizeof buffer)) > 0;) {
    report_.append(buffer, static_cast<std::size_t>(got));
  }
  return ended != 0 && WIFEXITED(status_);
}

}  // namespace testing_support
