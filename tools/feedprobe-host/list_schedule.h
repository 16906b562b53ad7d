// When watch and serve read a host's counter list again (--list-every SECONDS), so that
// counters a product creates at run time appear and those it drops go away.
#pragma once

#include <chrono>

#include "options.h"

namespace fphost {

class ListSchedule {
 public:
  // --list-every SECONDS from the arguments (0: never), else the default.
  ListSchedule(const Arguments& arguments, std::chrono::seconds default_period);

  // True when a period has passed since the last time it said so (or since construction).
  bool Due();

 private:
  std::chrono::seconds period_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace fphost
