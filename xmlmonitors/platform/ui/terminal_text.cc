/*
 * Measures, cuts, converts and wraps UTF-8 strings by code point, with no locale involved. Each
 * byte that is not a continuation byte counts as one code point; OffsetOf maps a code-point index
 * to a byte offset, Slice and Wrap are built on it, and DecodeUtf8 turns bytes into wide
 * characters.
 */
#include "platform/ui/terminal_text.h"

#include <algorithm>
#include <cstdint>

#include "platform/support/utf8.h"

namespace platform::ui::terminal {

namespace {
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::size_t CodePoints(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuation(c); }));
}

std::size_t OffsetOf(const std::string& text, std::size_t n) {
  std::size_t offset = 0;
  // Example: in "aé b", where é takes two bytes, n = 2 returns 3, the space; an n past the end
  // falls through to the size.
  for (std::size_t seen = 0; offset < text.size(); ++offset) {
    if (!IsContinuation(text[offset])) {
      if (seen == n) return offset;
      ++seen;
    }
  }
  return text.size();
}

std::string Slice(const std::string& text, std::size_t from, std::size_t count) {
  const std::size_t begin = OffsetOf(text, from);
  const std::size_t end = OffsetOf(text, from + count);
  return text.substr(begin, end - begin);
}

std::string EncodeUtf8(wchar_t wide) {
  std::string out;
  platform::AppendUtf8(out, static_cast<uint32_t>(wide));
  return out;
}

std::wstring DecodeUtf8(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    uint32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    // Broken when the last continuation byte would lie past the end; the added 1 keeps this false
    // for a one-byte character. A broken sequence skips only its lead, so a lead byte followed by
    // one continuation byte at the very end gives two U+FFFD.
    bool broken = extra < 0 || i + extra >= text.size() + (extra > 0 ? 0 : 1);
    for (int k = 1; !broken && k <= extra; ++k) {
      if (!IsContinuation(text[i + k])) broken = true;
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (broken) {
      out += L'\uFFFD';
      ++i;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += 1 + extra;
  }
  return out;
}

std::vector<std::string> Wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width <= 0) return lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string paragraph = text.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    do {
      if (CodePoints(paragraph) <= static_cast<std::size_t>(width)) {
        lines.push_back(paragraph);
        break;
      }
      std::string head = Slice(paragraph, 0, width);
      // Break at the last space within the first width code points; no space, or one only at the
      // start, means a hard cut at full width. Example: "ab cd ef" at width 5 gives "ab", then "cd
      // ef", with the one space at the cut dropped.
      std::size_t cut = head.rfind(' ');
      if (cut == std::string::npos || cut == 0) cut = head.size();
      lines.push_back(paragraph.substr(0, cut));
      paragraph = paragraph.substr(cut < paragraph.size() && paragraph[cut] == ' ' ? cut + 1 : cut);
    } while (!paragraph.empty());
    start = end + 1;
  }
  return lines;
}

}  // namespace platform::ui::terminal
