/*
 * Text helpers for the tool's outputs. They escape strings for JSON, CSV, XML and Prometheus label
 * values, spell numbers, rates and UTC time stamps, and lay out terminal text. Width counts UTF-8
 * code points, and the sparkline, cutting and table helpers size their text with it.
 */
#include "formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <chrono>

namespace fphost {
namespace {

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so one code point is one
// column: "é", two bytes, counts 1.
size_t Width(const std::string& text) {
  size_t width = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++width;
  }
  return width;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Iterating unsigned bytes lets bytes of 0x80 and above pass through unchanged, so UTF-8 stays
  // as it is, and keeps the < 0x20 test true only for control bytes.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string CsvField(const std::string& text) {
  // Quoted only when a comma, quote, CR or LF appears; inner quotes are doubled: a"b becomes
  // "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string PrometheusLabel(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string FormatNumber(double value) {
  // Non-finite values use the Prometheus spellings; finite ones get to_chars' shortest round-trip
  // text, e.g. 0.1 gives "0.1".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[64];
  std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

std::string FormatRate(double per_second) {
  char buffer[64];
  double size = std::fabs(per_second);
  // Precision follows magnitude: whole numbers from 100 up, two decimals from 1 up, three
  // significant digits below 1.
  std::snprintf(buffer, sizeof buffer, size >= 100 ? "%.0f" : size >= 1 ? "%.2f" : "%.3g",
                per_second);
  std::string text = buffer;
  // Trailing zeros go only from plain decimals: 2.50 becomes "2.5/s" and 5.00 becomes "5/s", while
  // "1.23e-05" is left whole.
  if (text.find('.') != std::string::npos && text.find('e') == std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text + "/s";
}

std::string FormatTime(int32_t seconds, int32_t microseconds) {
  // A zero time stamp means none was given and prints as nothing.
  if (seconds == 0 && microseconds == 0) return "";
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  // The time of day is what remains after the whole UTC days; milliseconds are microseconds / 1000
  // held in 0..999, so 1500 us gives ".001".
  const hh_mm_ss clock{time - day};
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()),
                std::clamp(microseconds / 1000, 0, 999));
  return buffer;
}

std::string Sparkline(const std::deque<double>& values) {
  static const char* const kBlocks[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
  if (values.empty()) return "";
  auto [low, high] = std::minmax_element(values.begin(), values.end());
  std::string out;
  for (double value : values) {
    int level = 0;
    // Each value is scaled between the minimum and maximum onto eight blocks and rounded: 0, 5, 10
    // give levels 0, 4 and 7. All-equal values stay at the lowest block.
    if (*high > *low) level = static_cast<int>(std::lround((value - *low) / (*high - *low) * 7));
    out += kBlocks[std::clamp(level, 0, 7)];
  }
  return out;
}

// Widths are in code points. Without keep_end the first `width` code points are kept; with it the
// tail is kept behind an ellipsis that takes one column: "abcdef" at width 4 gives "…def".
std::string CutToWidth(const std::string& text, size_t width, bool keep_end) {
  size_t total = Width(text);
  if (total <= width) return text;
  if (width == 0) return "";
  // The byte offset where the character numbered `count` starts.
  auto offset = [&](size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (seen++ == count) return i;
    }
    // A count past the last code point maps to the end of the text.
    return text.size();
  };
  if (!keep_end) return text.substr(0, offset(width));
  return "…" + text.substr(offset(total - (width - 1)));
}

// Column widths come from the headers and every cell; cells beyond the header count are ignored.
// Columns are two spaces apart, and the last one is not padded.
void PrintTable(std::ostream& out, const std::vector<std::string>& headers,
                const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths(headers.size());
  for (size_t c = 0; c < headers.size(); ++c) widths[c] = Width(headers[c]);
  for (const std::vector<std::string>& row : rows) {
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], Width(row[c]));
    }
  }
  auto print_row = [&](const std::vector<std::string>& row) {
    std::string line;
    for (size_t c = 0; c < widths.size(); ++c) {
      std::string cell = c < row.size() ? row[c] : "";
      line += cell;
      if (c + 1 < widths.size()) line += std::string(widths[c] - Width(cell) + 2, ' ');
    }
    // Trailing spaces left by empty last cells are dropped.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  };
  print_row(headers);
  for (const std::vector<std::string>& row : rows) print_row(row);
}

}  // namespace fphost
