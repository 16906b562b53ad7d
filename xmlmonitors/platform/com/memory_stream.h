// A growable stream in memory (write, seek, read, size); on Windows ole32's stream on global
// memory.
#pragma once

#include <string>

#include "platform/com/interfaces.h"

namespace platform {

// A new stream with one reference.
IStream* CreateMemoryStream();

#ifndef _WIN32
// The whole content of a stream made by CreateMemoryStream (no copy); null for other streams.
const std::string* MemoryStreamContent(IStream* stream);
#endif

// Moves the content of a stream made by CreateMemoryStream into *content, leaving the stream
// empty; false for other streams (on Windows: for streams that are not on global memory).
bool TakeMemoryStreamContent(IStream* stream, std::string* content);

}  // namespace platform
