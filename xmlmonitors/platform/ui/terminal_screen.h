// The curses screen on /dev/tty: set-up and teardown, the signals that reach a dialog, and the
// terminal's size.
//
// While a screen is open it handles SIGINT, SIGTERM and SIGHUP (the dialogs on it end as
// cancelled), SIGWINCH (the size is read again) and SIGTSTP (the terminal is given back while
// the process is stopped). Closing it restores the terminal and the signal dispositions that
// were there when it opened; SIGTERM and SIGHUP are then raised again, so that the process
// meets them as it would have without a dialog.
#pragma once

#include <memory>
#include <mutex>

namespace platform::ui::terminal {

// How long one read of a key waits, so that a close asked from another thread or a signal is
// seen soon.
constexpr int kInputPollMs = 250;

class Screen;

// A dialog's hold on the screen, which nested dialogs (a message box over a dialog) share: the
// first lease opens it, the last one closes it. A lease holds the terminal mutex, so one thread
// at a time draws.
class ScreenLease {
 public:
  // Null when /dev/tty cannot be used.
  static std::unique_ptr<ScreenLease> Acquire();
  ~ScreenLease();
  ScreenLease(const ScreenLease&) = delete;
  ScreenLease& operator=(const ScreenLease&) = delete;

  // Acts on the signals that arrived since the last call: a new size is given to curses, a
  // stop gives the terminal back until the process continues.
  void FollowSignals();
  // True once an interrupt (SIGINT, SIGTERM, SIGHUP) has arrived while the screen is open.
  bool interrupted() const;

 private:
  explicit ScreenLease(std::unique_lock<std::recursive_mutex> lock);
  std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace platform::ui::terminal
