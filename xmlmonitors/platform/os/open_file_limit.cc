/*
 * Reads and raises the process's soft limit on open descriptors through getrlimit and setrlimit.
 * An unlimited soft limit counts as no limit.
 */
#include "platform/os/open_file_limit.h"

#include <sys/resource.h>

namespace platform {

std::optional<uint64_t> OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(limit.rlim_cur);
}

std::optional<OpenFileLimitRaise> RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  OpenFileLimitRaise raise{static_cast<uint64_t>(limit.rlim_cur),
                           static_cast<uint64_t>(limit.rlim_cur)};
  // When the soft limit is already at the hard limit, before and after stay equal and setrlimit is
  // not called.
  if (limit.rlim_cur == limit.rlim_max) return raise;
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  // On refusal this returns none at once, so errno still holds the reason from setrlimit.
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) return std::nullopt;
  // An unlimited hard limit leaves the soft limit unlimited: report the new figure as read.
  if (getrlimit(RLIMIT_NOFILE, &raised) == 0 && raised.rlim_cur != RLIM_INFINITY) {
    raise.after = static_cast<uint64_t>(raised.rlim_cur);
  }
  return raise;
}

}  // namespace platform
