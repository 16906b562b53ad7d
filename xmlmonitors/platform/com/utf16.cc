// UTF-8 and UTF-16 conversions, and BSTRs from and to UTF-8 texts.
#include "platform/com/bstr.h"
#include "platform/support/utf8.h"

namespace platform {

// Each lead byte yields its payload bits and a count of continuation bytes, and each continuation
// byte adds six more bits.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = 0xFFFD;
    size_t extra = 0;
    if (c < 0x80) code = c;
    else if ((c & 0xE0) == 0xC0) { code = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { code = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { code = c & 0x07; extra = 3; }
    ++i;
    // A byte that is neither ASCII nor a lead byte leaves extra at 0, so it becomes one U+FFFD and
    // only that byte is consumed.
    bool valid = c < 0x80 || extra > 0;
    for (size_t k = 0; k < extra; ++k, ++i) {
      // The break comes before ++i, so a missing or wrong continuation byte is not consumed; it is
      // decoded again as the next lead byte.
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    // Code points above the BMP become a surrogate pair: U+1D11E minus 0x10000 is 0xD11E, giving
    // 0xD800 + 0x34 = 0xD834 and 0xDC00 + 0x11E = 0xDD1E.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    // A high surrogate followed by a low one is combined into one code point, and any other
    // surrogate becomes U+FFFD.
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
  return out;
}

// OLECHAR is char16_t here and a 16-bit wchar_t on Windows: the same UTF-16 units.
BSTR BstrFromUtf8(const std::string& text) {
  std::u16string wide = Utf8ToUtf16(text);
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                           static_cast<uint32_t>(wide.size()));
}

std::string BstrToUtf8(BSTR text) {
  // A null BSTR gives an empty text, and the length comes from SysStringLen, so embedded zero
  // units are kept.
  return text ? Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), SysStringLen(text)) : "";
}

}  // namespace platform
