/*
 * Checks that AppendUtf8 writes each boundary of the one- to four-byte forms, and that surrogates
 * and values past U+10FFFF become U+FFFD (EF BF BD).
 */
#include "platform/support/utf8.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Utf8, EncodesEveryLengthAndReplacesWhatUtf8CannotCarry) {
  const struct {
    uint32_t code;
    const char* utf8;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},      // a lone surrogate
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},    // beyond Unicode
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // The leading "x" shows that the call appends and keeps what the string already held.
    std::string out = "x";
    AppendUtf8(out, c.code);
    EXPECT_EQ(out, std::string("x") + c.utf8) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace platform
