#include "open_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fphost {

std::optional<platform::OpenFileLimitRaise> RaiseOpenFilesAtStart() {
  std::optional<platform::OpenFileLimitRaise> raise = platform::RaiseOpenFileLimit();
  int refusal = errno;
  if (raise) return raise;
  // No raise but a limit: the system refused the change (a system without the limit is quiet).
  if (std::optional<uint64_t> limit = platform::OpenFileLimit()) {
    std::fprintf(stderr, "feedprobe-host: note: the open-file limit stays at %llu: %s\n",
                 static_cast<unsigned long long>(*limit), std::strerror(refusal));
  }
  return std::nullopt;
}

std::string OpenFileLimitLine(const platform::OpenFileLimitRaise& raise) {
  if (raise.after == raise.before) {
    return "open-file limit " + std::to_string(raise.after) + " (the hard limit)";
  }
  return "open-file limit raised from " + std::to_string(raise.before) + " to " +
         std::to_string(raise.after);
}

}  // namespace fphost
