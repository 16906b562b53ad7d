// Texts the plug-in allocates for the host, which the host gives back through
// FreeMonitorStringAllocation.
#pragma once

#include <cstddef>
#include <string>

namespace feedprobe {

// A copy of text in a zero-filled buffer of size bytes (cut to size - 1), for the host.
char* AllocateHostText(const std::string& text, size_t size);

// Releases a text of AllocateHostText; null is ignored.
void FreeHostText(char* text);

}  // namespace feedprobe
