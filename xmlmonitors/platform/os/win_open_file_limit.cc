#include "platform/os/open_file_limit.h"

namespace platform {

// Windows sockets and handles have no per-process limit of this kind.
std::optional<uint64_t> OpenFileLimit() { return std::nullopt; }

std::optional<OpenFileLimitRaise> RaiseOpenFileLimit() { return std::nullopt; }

}  // namespace platform
