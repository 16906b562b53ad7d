// Ctrl-C and SIGTERM (Ctrl-C and Ctrl-Break on Windows) as a request to stop: while a StopSignals lives, the signals set a flag
// instead of ending the process, so that measurements are deactivated on the way out.
#pragma once

#include <chrono>

namespace fphost {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();  // restores the previous handlers
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool requested() const;
  // Sleeps for the duration unless a stop is requested; false when it was.
  bool Sleep(std::chrono::milliseconds duration) const;

 private:
  using Handler = void (*)(int);
  Handler previous_int_ = nullptr;
  Handler previous_term_ = nullptr;
  Handler previous_break_ = nullptr;
};

}  // namespace fphost
