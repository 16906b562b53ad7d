/*
 * Reads a counter node's value text under CounterValueRules and classifies value texts.
 */
#include "feedprobe/collection/counter_value.h"

#include <charconv>

#include "feedprobe/common/configuration.h"
#include "feedprobe/xml/performance_monitor.h"
#include "xmlmonitorshared/cstring.h"

namespace feedprobe {

CounterValueRules ValueRulesOfThisType(bool measure_current_value) {
  // Childless counters count for every monitor type except the one named in the comparison, which
  // is matched ignoring case.
  return {!EqualsIgnoringCase(MonitorType(), "Harrierprobe"), measure_current_value};
}

std::optional<std::string> ReadCounterValue(const platform::xml::XmlNode& counter,
                                            const CounterValueRules& rules) {
  platform::xml::XmlNode child = counter.FirstChild();
  // Only the first child is consulted. A childless node uses its own val, if the rules allow it.
  if (!child) return rules.childless_counts ? GetAttributeValue(counter, "val") : std::nullopt;
  std::optional<std::string> value = GetAttributeValue(child, "val");
  if (value) return value;
  // Without a val, a PerfLoadInfo child gives currentValue when the rules ask for the current
  // value; every other child gives mean.
  const char* fallback =
      rules.current_value && child.Name() == "PerfLoadInfo" ? "currentValue" : "mean";
  return GetAttributeValue(child, fallback);
}

bool IsNotANumber(const std::string& text) {
  // Only the first character is checked: "abc" is not a number, but "12abc", "-5" and "" are not
  // rejected here.
  char c = text.empty() ? '\0' : text[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsWhollyANumber(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  size_t end = text.find_last_not_of(" \t\r\n");
  if (begin == std::string::npos) return false;
  // std::from_chars rejects a leading '+', so it is skipped first.
  if (text[begin] == '+') ++begin;
  double number = 0;
  const char* last = text.data() + end + 1;
  auto [stop, error] = std::from_chars(text.data() + begin, last, number);
  // The whole trimmed text must parse: " +3.5 " is true, "3.5x" is false, and empty or blank text
  // is false.
  return error == std::errc() && stop == last;
}

}  // namespace feedprobe
