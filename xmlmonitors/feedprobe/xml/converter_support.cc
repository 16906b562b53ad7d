/*
 * Checks and repairs UTF-8 text for the JSON and Prometheus text converters, and builds their
 * parse errors with a place in the document. CheckXmlText scans the text once. Its result tells
 * the caller either that the text can be kept as it is, that ReplaceNonXmlCharacters must run, or
 * that the text must be refused. IsValidUtf8 checks only the byte structure. ConversionError turns
 * a byte offset into a line and a column.
 */
#include "feedprobe/xml/converter_support.h"

#include <algorithm>

namespace feedprobe {

namespace {

// U+FFFE and U+FFFF are EF BF BE and EF BF BF.
bool IsNonCharacterAt(std::string_view text, size_t i) {
  // The 0xEF test comes first, so the bounds check only runs on a possible three-byte lead. The
  // check `i + 2 < text.size()` makes sure text[i + 2] exists, so a sequence cut short at the end
  // is not taken for a non-character.
  return static_cast<unsigned char>(text[i]) == 0xEF && i + 2 < text.size() &&
         text[i + 1] == '\xBF' && (text[i + 2] == '\xBE' || text[i + 2] == '\xBF');
}

bool IsBadControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

}  // namespace

TextCheck CheckXmlText(std::string_view text) {
  TextCheck check = TextCheck::kClean;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
      // The scan goes on after a bad control character, because a lone surrogate later in the text
      // outranks replacement. Only that case returns early.
      if (IsBadControl(c)) check = TextCheck::kNeedsReplacement;
    } else if (c == 0xED && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
      // ED followed by A0..BF encodes U+D800..U+DFFF. No replacement can turn it into a character,
      // so the scan stops here.
      return TextCheck::kLoneSurrogate;
    } else if (IsNonCharacterAt(text, i)) {
      check = TextCheck::kNeedsReplacement;
    }
  }
  return check;
}

void ReplaceNonXmlCharacters(std::string_view text, std::string& out) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsBadControl(static_cast<unsigned char>(text[i]))) {
      out += kReplacement;
    } else if (IsNonCharacterAt(text, i)) {
      out += kReplacement;
      // Skips the two continuation bytes, so EF BF BE becomes one U+FFFD and not three.
      i += 2;
    } else {
      out += text[i];
    }
  }
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // A bare continuation byte (80..BF), C0, C1 and F5..FF all give length 0 and fail. For
    // example, E2 starts a three-byte form and F4 starts a four-byte form.
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // The length is checked against the end before text[i + 1] is read, so a truncated sequence
    // fails instead of reading past the text.
    if (length == 0 || i + length > text.size()) return false;
    auto second = static_cast<unsigned char>(text[i + 1]);
    // The second byte's range rules out overlong forms, surrogates and values over U+10FFFF.
    unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return false;
    // Bytes after the second only need the 10xxxxxx pattern, since the second byte's range has
    // already settled overlongs, surrogates and the upper limit.
    for (size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

platform::xml::XmlParseError ConversionError(std::string_view notation, std::string_view bytes,
                                             size_t offset, std::string_view why) {
  // Clamping turns an offset past the end into a place at the end of the bytes.
  offset = std::min(offset, bytes.size());
  std::string_view before = bytes.substr(0, offset);
  size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  size_t line_start = before.rfind('\n');
  // Example: the bytes "a\nbc" with offset 3 have one newline before the offset, so the line is 2.
  // The newline is at 1, so the column is 3 - 2 + 1 = 2.
  size_t column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  std::string reason = std::string(notation) + ": " + std::string(why) + " at line " +
                       std::to_string(line) + ", column " + std::to_string(column) +
                       " (offset " + std::to_string(offset) + ")";
  // 1 stands for "not well-formed", whatever the engine's own numbers are.
  return platform::xml::XmlParseError{1, std::move(reason), static_cast<int32_t>(line)};
}

}  // namespace feedprobe
