// Output formats: escaping for JSON, CSV, XML and Prometheus labels, numbers, time stamps,
// sparklines and plain-text tables.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace fphost {

std::string JsonString(const std::string& text);  // with the quotation marks
std::string CsvField(const std::string& text);    // quoted only when needed
std::string XmlEscape(const std::string& text);
std::string PrometheusLabel(const std::string& text);  // the escaped inside of a label value

// The shortest text that reads back as the same double.
std::string FormatNumber(double value);
// A rate for people: "4.25/s", "1234/s", "0.0123/s" (three significant digits at least).
std::string FormatRate(double per_second);
// "2026-12-11T12:22:26.123Z"; empty for a zero time stamp.
std::string FormatTime(int32_t seconds, int32_t microseconds);

// One block character per value, scaled between the smallest and largest of them.
std::string Sparkline(const std::deque<double>& values);

// The text cut to at most width characters (not bytes, never inside a character). keep_end
// keeps its end and marks the cut with "…" in front; otherwise the start is kept, unmarked.
std::string CutToWidth(const std::string& text, size_t width, bool keep_end = false);

// Columns padded to their widest cell (widths counted in characters, not bytes).
void PrintTable(std::ostream& out, const std::vector<std::string>& headers,
                const std::vector<std::vector<std::string>>& rows);

}  // namespace fphost
