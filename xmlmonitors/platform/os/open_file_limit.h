// The process's limit of open files (descriptors), which bounds how many servers one process
// can keep connections to.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The soft limit of open files; none where the system sets no such limit per process.
std::optional<uint64_t> OpenFileLimit();

struct OpenFileLimitRaise {
  uint64_t before = 0;
  uint64_t after = 0;  // equal to before when the soft limit was at the hard limit already
};

// Raises the soft limit of open files to the hard limit, as servers do at start. Only a
// program that owns its process calls it; none where there is no such limit or it cannot be
// changed (then errno tells why the system refused the change).
std::optional<OpenFileLimitRaise> RaiseOpenFileLimit();

}  // namespace platform
