// What the JSON and Prometheus text converters share: the bounds of the documents they read
// (the XML parser's, libxml2 without its "huge" option, for depth and text, and a count of
// values that keeps a document of the accepted size from building a tree many times larger),
// the texts XML can hold, and the form of their parse errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml/dom.h"

namespace feedprobe {

inline constexpr int kMaxConvertedDepth = 256;
inline constexpr size_t kMaxConvertedText = 10'000'000;
inline constexpr size_t kMaxConvertedValues = 10'000'000;

enum class TextCheck {
  kClean,             // XML holds it as it is
  kNeedsReplacement,  // holds a character XML cannot (a control character, U+FFFE, U+FFFF)
  kLoneSurrogate,     // holds the UTF-8 form of a surrogate (ED A0..BF), which is no character
};
// Looks at UTF-8 text.
TextCheck CheckXmlText(std::string_view text);
// The text with each character XML cannot hold replaced by U+FFFD, into out.
void ReplaceNonXmlCharacters(std::string_view text, std::string& out);
// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// A parse error at a byte offset of the document: the line (1-based) in the error's line and
// the reason "<notation>: <why> at line L, column C (offset O)".
platform::xml::XmlParseError ConversionError(std::string_view notation, std::string_view bytes,
                                             size_t offset, std::string_view why);

}  // namespace feedprobe
