/*
 * Copies texts into buffers the host holds until it hands them back to FreeHostText, which
 * releases them with the matching delete[].
 */
#include "feedprobe/common/host_text.h"

#include <algorithm>
#include <cstring>

namespace feedprobe {

char* AllocateHostText(const std::string& text, size_t size) {
  char* out = new char[size];
  size_t length = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), length);
  std::memset(out + length, 0, size - length);
  return out;
}

void FreeHostText(char* text) { delete[] text; }

}  // namespace feedprobe
