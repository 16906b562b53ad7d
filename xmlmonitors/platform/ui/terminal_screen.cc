#include "platform/ui/terminal_screen.h"

#include <locale.h>
#include <ncursesw/curses.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace platform::ui::terminal {

namespace {

volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_stop_asked = 0;
volatile sig_atomic_t g_interrupt = 0;  // the signal number, 0 when none

void OnSignal(int number) {
  if (number == SIGWINCH) {
    g_resized = 1;
  } else if (number == SIGTSTP) {
    g_stop_asked = 1;
  } else {
    g_interrupt = number;
  }
}

}  // namespace

// The screen itself; one at a time, owned by the leases' shared state below.
class Screen {
 public:
  static std::unique_ptr<Screen> Open() {
    auto screen = std::unique_ptr<Screen>(new Screen());
    if (!screen->Start()) return nullptr;
    return screen;
  }

  ~Screen() {
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    if (tty_ != nullptr) std::fclose(tty_);
    for (const auto& [number, action] : saved_signals_) sigaction(number, &action, nullptr);
    if (locale_ != nullptr) {
      uselocale(previous_locale_);
      freelocale(locale_);
    }
    // A request to end the process is passed on now that the terminal is whole again.
    const int pending = g_interrupt;
    g_interrupt = 0;
    if (pending == SIGTERM || pending == SIGHUP) raise(pending);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void FollowSignals() {
    if (g_stop_asked != 0) {
      g_stop_asked = 0;
      Suspend();
    }
    if (g_resized != 0) {
      g_resized = 0;
      winsize size{};
      if (ioctl(fileno(tty_), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resize_term(size.ws_row, size.ws_col);
        clearok(curscr, TRUE);
      }
    }
  }

 private:
  Screen() = default;

  bool Start() {
    tty_ = std::fopen("/dev/tty", "r+e");
    if (tty_ == nullptr) return false;
    g_resized = 0;
    g_stop_asked = 0;
    g_interrupt = 0;
    // Installed before curses starts, which then leaves these signals to us: curses sets its
    // own handlers only once per process, so a second dialog would have none.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP}) {
      struct sigaction previous {};
      if (sigaction(number, nullptr, &previous) != 0) continue;
      saved_signals_.emplace_back(number, previous);
      // A process that ignores stops (no job control) keeps ignoring them.
      if (number == SIGTSTP && previous.sa_handler == SIG_IGN) continue;
      sigaction(number, &Handler(), nullptr);
    }
    // Characters are UTF-8 on this thread while the dialog is shown; the process-wide
    // locale is left alone.
    locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (locale_ != nullptr) previous_locale_ = uselocale(locale_);
    const char* term = std::getenv("TERM");
    screen_ = newterm(term != nullptr && term[0] != '\0' ? nullptr : "vt100", tty_, tty_);
    if (screen_ == nullptr) return false;
    set_term(screen_);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    wtimeout(stdscr, kInputPollMs);
    set_escdelay(25);
    return true;
  }

  // No SA_RESTART: a signal ends the wait for a key at once.
  static const struct sigaction& Handler() {
    static const struct sigaction action = [] {
      struct sigaction a {};
      a.sa_handler = OnSignal;
      sigemptyset(&a.sa_mask);
      return a;
    }();
    return action;
  }

  // Gives the terminal back, stops the process as the stop key asked, and takes the terminal
  // again when it continues (at whatever size it has by then).
  void Suspend() {
    endwin();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &Handler(), nullptr);
    g_resized = 1;
    refresh();
  }

  std::FILE* tty_ = nullptr;
  SCREEN* screen_ = nullptr;
  locale_t locale_ = nullptr;
  locale_t previous_locale_ = nullptr;
  std::vector<std::pair<int, struct sigaction>> saved_signals_;
};

namespace {

std::recursive_mutex& TerminalMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// The open screen and the number of leases on it; guarded by the terminal mutex.
std::unique_ptr<Screen> g_screen;
int g_leases = 0;

}  // namespace

std::unique_ptr<ScreenLease> ScreenLease::Acquire() {
  std::unique_lock<std::recursive_mutex> lock(TerminalMutex());
  if (g_screen == nullptr) {
    g_screen = Screen::Open();
    if (g_screen == nullptr) return nullptr;
  }
  return std::unique_ptr<ScreenLease>(new ScreenLease(std::move(lock)));
}

ScreenLease::ScreenLease(std::unique_lock<std::recursive_mutex> lock) : lock_(std::move(lock)) {
  ++g_leases;
}

ScreenLease::~ScreenLease() {
  if (--g_leases == 0) g_screen.reset();
}

void ScreenLease::FollowSignals() { g_screen->FollowSignals(); }

bool ScreenLease::interrupted() const { return g_interrupt != 0; }

}  // namespace platform::ui::terminal
