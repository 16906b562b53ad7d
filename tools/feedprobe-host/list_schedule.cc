/*
 * Turns --list-every into a period and reports, each time it is polled, whether that period has
 * passed since it last said yes; a period of zero switches it off.
 */
#include "list_schedule.h"

#include <cstdlib>

#include "errors.h"

namespace fphost {

ListSchedule::ListSchedule(const Arguments& arguments, std::chrono::seconds default_period)
    : period_(default_period), last_(std::chrono::steady_clock::now()) {
  std::optional<std::string> text = arguments.Value("--list-every");
  if (!text) return;
  char* end = nullptr;
  long seconds = std::strtol(text->c_str(), &end, 10);
  // Empty text would parse as 0, and "10s" leaves end on the 's'; both are refused, as are
  // negative numbers.
  if (text->empty() || *end != '\0' || seconds < 0) {
    throw UsageError("--list-every needs a number of seconds (0: never), not '" + *text + "'");
  }
  period_ = std::chrono::seconds(seconds);
}

bool ListSchedule::Due() {
  if (period_.count() == 0) return false;
  auto now = std::chrono::steady_clock::now();
  if (now - last_ < period_) return false;
  last_ = now;
  return true;
}

}  // namespace fphost
