// UTF-8 texts as the wide strings of the Windows API (UTF-16 in a 16-bit wchar_t), and back.
#pragma once

#include <string>

#include "platform/com/bstr.h"

namespace platform {

inline std::wstring WideFromUtf8(const std::string& text) {
  std::u16string units = Utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

inline std::string Utf8FromWide(const wchar_t* text, size_t length) {
  return Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace platform
