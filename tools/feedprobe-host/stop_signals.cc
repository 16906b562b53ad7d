#include "stop_signals.h"

#include <atomic>
#include <csignal>
#include <thread>

namespace fphost {
namespace {

// The signal may arrive on any thread (serve runs an HTTP server): a lock-free atomic is both
// safe in a handler and free of data races.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStopSignal(int signal_number) {
  stop_requested.store(true);
  std::signal(signal_number, OnStopSignal);
}

}  // namespace

StopSignals::StopSignals() {
  stop_requested.store(false);
  // The C library's signal() keeps the handler installed after a signal on both platforms
  // (glibc's BSD semantics; the Windows C runtime resets it, hence the handler sets it again).
  previous_int_ = std::signal(SIGINT, OnStopSignal);
  previous_term_ = std::signal(SIGTERM, OnStopSignal);
#ifdef SIGBREAK
  previous_break_ = std::signal(SIGBREAK, OnStopSignal);
#endif
}

StopSignals::~StopSignals() {
  std::signal(SIGINT, previous_int_);
  std::signal(SIGTERM, previous_term_);
#ifdef SIGBREAK
  std::signal(SIGBREAK, previous_break_);
#endif
}

bool StopSignals::requested() const { return stop_requested.load(); }

bool StopSignals::Sleep(std::chrono::milliseconds duration) const {
  auto until = std::chrono::steady_clock::now() + duration;
  while (!requested()) {
    auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds(0)) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        left, std::chrono::milliseconds(50)));
  }
  return false;
}

}  // namespace fphost
