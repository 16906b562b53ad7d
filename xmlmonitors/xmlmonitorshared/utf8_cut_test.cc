/*
 * Table-driven check of Utf8Cut and Utf8CutLength: each case gives a text, a byte limit and the
 * expected prefix, and both functions must agree with it.
 */
#include "xmlmonitorshared/utf8_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CutCase {
  const char* name;
  std::string text;
  std::size_t limit;
  std::string expected;
};

TEST(Utf8Cut, CutsAtACharacterBoundary) {
  const std::string euro = "\xE2\x82\xAC";         // three bytes
  const std::string e_acute = "\xC3\xA9";          // two bytes
  const std::string grinning = "\xF0\x9F\x98\x80";  // four bytes
  // For "ab" plus the euro sign with limit 3, byte 3 is a continuation, so the cut steps back to
  // the lead at byte 2; its three bytes end past the limit and are all present, so the result is
  // "ab".
  const CutCase cases[] = {
      {"shorter than the limit", "abc", 5, "abc"},
      {"exactly the limit", "a" + euro, 4, "a" + euro},
      {"limit inside a two-byte character", "a" + e_acute, 2, "a"},
      {"limit after the first of three bytes", "ab" + euro, 3, "ab"},
      {"limit after the second of three bytes", "ab" + euro, 4, "ab"},
      {"limit inside a four-byte character", "x" + grinning, 4, "x"},
      {"limit on a character start", e_acute + "b" + e_acute, 3, e_acute + "b"},
      {"nothing fits", euro, 2, ""},
      {"stray continuation bytes are single bytes", "a\xA9\xA9\xA9\xA9", 3, "a\xA9\xA9"},
      {"an unfinished sequence is single bytes", "\xE2\x82z", 2, "\xE2\x82"},
      {"a lead byte at the end of a long field", std::string(126, 'u') + e_acute, 127,
       std::string(126, 'u')},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(Utf8Cut(c.text, c.limit), c.expected) << c.name;
    // The length must match the cut string, so the two functions never disagree.
    EXPECT_EQ(Utf8CutLength(c.text, c.limit), c.expected.size()) << c.name;
  }
}

}  // namespace
