// The open-file limit of the tool's process: one process may watch thousands of hosts, and
// every host keeps descriptors, so the tool lifts its soft limit to the hard limit at start.
#pragma once

#include <optional>
#include <string>

#include "platform/os/open_file_limit.h"

namespace fphost {

// Raises the soft limit to the hard limit. A limit that cannot be raised gets a note on
// standard error with the reason; none where the system has no such limit.
std::optional<platform::OpenFileLimitRaise> RaiseOpenFilesAtStart();

// "open-file limit raised from 1024 to 524288", or the limit alone when it was at the hard
// limit already.
std::string OpenFileLimitLine(const platform::OpenFileLimitRaise& raise);

}  // namespace fphost
