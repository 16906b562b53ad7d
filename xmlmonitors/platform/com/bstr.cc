// The BSTR functions of this platform (Windows has oleaut32's).
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace platform {

// One block holds a 4-byte byte length, the characters and a zero, and the pointer returned is to
// the characters; for length 3 with 2-byte OLECHAR that is 4 + 4 × 2 = 12 bytes.
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  // [uint32 byte length][characters][terminating zero]
  size_t bytes = sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (block == nullptr) return nullptr;
  uint32_t byte_length = length * static_cast<uint32_t>(sizeof(OLECHAR));
  std::memcpy(block, &byte_length, sizeof byte_length);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  if (text != nullptr) std::memcpy(chars, text, length * sizeof(OLECHAR));
  else std::memset(chars, 0, length * sizeof(OLECHAR));
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  // Steps back over the length header to free the whole block.
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t byte_length;
  std::memcpy(&byte_length, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t),
              sizeof byte_length);
  // The header holds bytes, so 6 bytes give 3 characters.
  return byte_length / static_cast<uint32_t>(sizeof(OLECHAR));
}

}  // namespace platform
