// The terminal front-end: curses on /dev/tty, so the host's standard streams stay untouched.
// A session runs one dialog: it reads keys (terminal_input), draws (terminal_drawing) and
// follows the terminal's size and signals (terminal_screen). A resizable dialog is offered the
// whole terminal as its window, at the start and after each resize, through a sizing message,
// so that its procedure lays the controls out.
#include <fcntl.h>
#include <ncursesw/curses.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "platform/os/debug_output.h"
#include "platform/ui/dialog.h"
#include "platform/ui/front_end.h"
#include "platform/ui/terminal_drawing.h"
#include "platform/ui/terminal_layout.h"
#include "platform/ui/terminal_input.h"
#include "platform/ui/terminal_screen.h"
#include "platform/ui/terminal_view.h"

namespace platform::ui {

namespace {

using namespace terminal;

class TerminalSession : public FrontEndSession {
 public:
  explicit TerminalSession(std::unique_ptr<ScreenLease> lease) : lease_(std::move(lease)) {}

  void Attach(Dialog& dialog) override { PlaceWindow(dialog); }

  void Update(Dialog& dialog) override { Draw(dialog); }

  void Run(Dialog& dialog) override {
    view_.focus = FirstFocus(dialog);
    SelectFirstTreeItems(dialog);
    int failures = 0;
    while (!dialog.ended()) {
      lease_->FollowSignals();
      if (dialog.close_requested() || lease_->interrupted()) {
        dialog.Abandon();
        break;
      }
      if (COLS != fitted_columns_ || LINES != fitted_rows_) FitToTerminal(dialog);
      Draw(dialog);
      wint_t key = 0;
      const auto asked = std::chrono::steady_clock::now();
      const int kind = wget_wch(stdscr, &key);
      if (kind == ERR) {
        // Only a read that fails before its time-out for no reason counts: the terminal has
        // gone away, so give up as Esc would.
        if (std::chrono::steady_clock::now() - asked >= std::chrono::milliseconds(kInputPollMs / 2) ||
            errno == EINTR) {
          failures = 0;
          continue;
        }
        if (++failures > 100) {
          platform::DebugOutput("feedprobe ui: the terminal gives no input; dialog cancelled\n");
          dialog.Abandon();
        }
        continue;
      }
      failures = 0;
      if (TerminalTooSmall(dialog)) {
        // Only leaving works until the terminal is large enough again.
        if (kind != KEY_CODE_YES && key == 27) dialog.Cancel();
      } else if (kind == KEY_CODE_YES) {
        if (key != KEY_RESIZE) HandleKey(dialog, view_, static_cast<int>(key));
      } else {
        HandleCharacter(dialog, view_, static_cast<wchar_t>(key));
      }
    }
  }

 private:
  // Offers a resizable dialog the terminal; its procedure decides what it takes.
  void FitToTerminal(Dialog& dialog) {
    fitted_columns_ = COLS;
    fitted_rows_ = LINES;
    if (dialog.resizable()) {
      const PixelRect offered = OfferedWindow();
      const PixelRect window = dialog.WindowRect();
      if (offered.width() != window.width() || offered.height() != window.height()) {
        dialog.ProposeSize(offered);
      }
    }
    PlaceWindow(dialog);
  }

  void Draw(Dialog& dialog) {
    if (TerminalTooSmall(dialog)) {
      DrawTooSmall(dialog);
    } else {
      DrawDialog(dialog, view_);
      DrawKeyLine(KeyLine(dialog));
    }
    refresh();
  }

  std::unique_ptr<ScreenLease> lease_;
  ViewState view_;
  int fitted_columns_ = -1, fitted_rows_ = -1;
};

}  // namespace

bool TerminalAvailable() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::unique_ptr<FrontEndSession> OpenTerminalSession(const DialogTemplate& dialog_template) {
  std::unique_ptr<ScreenLease> lease = ScreenLease::Acquire();
  if (lease == nullptr) {
    platform::DebugOutput("feedprobe ui: the terminal /dev/tty cannot be used; dialog " +
                          std::to_string(dialog_template.id) + " is not shown\n");
    return nullptr;
  }
  return std::make_unique<TerminalSession>(std::move(lease));
}

}  // namespace platform::ui
