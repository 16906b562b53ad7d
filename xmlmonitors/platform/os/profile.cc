/*
 * Reads single values from INI-style files. Each call reads the whole file again, drops a leading
 * UTF-8 byte-order mark and walks its lines, reporting section headers and key=value entries to
 * callbacks. FindValue tracks whether the walk is inside the requested section and stops at the
 * first matching key. ReadProfileString and ReadProfileInt then fall back to a default, shorten
 * the value or parse it. Lines that are neither headers nor entries, and ";" comment lines, are
 * skipped.
 */
#include "platform/os/profile.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace platform {
namespace {

std::string_view Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r\v\f");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\v\f");
  // An all-blank text gives an empty view; otherwise the view spans the first to the last
  // non-blank character inclusive.
  return text.substr(begin, end - begin + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Only ASCII letters are folded; other bytes, including those above 127, must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view StripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The file's text without a byte-order mark; none when it cannot be read.
std::optional<std::string> FileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  // Only the first three bytes are checked, so a mark anywhere else stays in the text.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

// Walks the meaningful lines of an initialisation file: on_section(name) for each "[name]"
// line, on_entry(key, value) for each "key=value" line. A callback returning true stops.
template <typename OnSection, typename OnEntry>
void WalkProfile(std::string_view rest, OnSection on_section, OnEntry on_entry) {
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = Trim(rest.substr(0, end));
    // A "\r" left by Windows line ends is removed by Trim, so both line-end styles read alike.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // "[abc]" has close = 4, which gives substr(1, 3) = "abc"; a header without "]" takes the
      // rest of the line as its name.
      std::string_view name = line.substr(1, close == std::string_view::npos ? close : close - 1);
      if (on_section(Trim(name))) return;
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (on_entry(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)))) return;
  }
}

// The raw value of a key, or none when the file, the section or the key is missing.
std::optional<std::string> FindValue(const std::string& file, const std::string& section,
                                     const std::string& key) {
  std::optional<std::string> text = FileText(file);
  if (!text) return std::nullopt;
  bool in_section = false;
  std::optional<std::string> found;
  WalkProfile(
      *text,
      [&](std::string_view name) {
        // Each header sets in_section again, so a section name that appears twice is searched in
        // both places, and entries before the first header are never matched.
        in_section = EqualsIgnoringCase(name, section);
        return false;
      },
      [&](std::string_view name, std::string_view value) {
        // Returning true stops the walk, so the first matching key in file order wins over later
        // duplicates.
        if (!in_section || !EqualsIgnoringCase(name, key)) return false;
        found = std::string(StripQuotes(value));
        return true;
      });
  return found;
}

}  // namespace

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const char* default_value,
                              int32_t read_size) {
  // A read size of 1 leaves room for nothing but the terminator, so it also gives "".
  if (read_size < 1) return {};
  std::optional<std::string> value = FindValue(file, section, key);
  std::string result = value ? *value : std::string(default_value ? default_value : "");
  // With read_size 5 the value "abcdefg" becomes "abcd".
  if (result.size() > static_cast<size_t>(read_size - 1)) result.resize(read_size - 1);
  return result;
}

bool ProfileHasSection(const std::string& file, const std::string& section) {
  std::optional<std::string> text = FileText(file);
  if (!text) return false;
  bool found = false;
  // The walk stops at the first header that matches, leaving found true; a header that does not
  // match sets it back to false.
  WalkProfile(
      *text, [&](std::string_view name) { return found = EqualsIgnoringCase(name, section); },
      [](std::string_view, std::string_view) { return false; });
  return found;
}

int32_t ReadProfileInt(const std::string& file, const std::string& section,
                       const std::string& key, int32_t default_value) {
  std::optional<std::string> value = FindValue(file, section, key);
  if (!value || value->empty()) return default_value;
  const std::string& text = *value;
  size_t i = 0;
  bool negative = false;
  // A sign alone, or a value such as "abc", leaves no digits and reads as 0.
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  uint32_t number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    number = number * 10u + static_cast<uint32_t>(text[i] - '0');
  // The digits are gathered as unsigned and wrap modulo 2^32: "-12x" gives 12 and then -12, and
  // "4294967297" gives 1.
  if (negative) number = 0u - number;
  return static_cast<int32_t>(number);
}

}  // namespace platform
