#include "feedprobe/collection/counter_value.h"

#include "feedprobe/common/configuration.h"
#include "feedprobe/xml/performance_monitor.h"
#include "xmlmonitorshared/cstring.h"

namespace feedprobe {

CounterValueRules ValueRulesOfThisType(bool measure_current_value) {
  return {!EqualsIgnoringCase(MonitorType(), "Harrierprobe"), measure_current_value};
}

std::optional<std::string> ReadCounterValue(const platform::xml::XmlNode& counter,
                                            const CounterValueRules& rules) {
  platform::xml::XmlNode child = counter.FirstChild();
  if (!child) return rules.childless_counts ? GetAttributeValue(counter, "val") : std::nullopt;
  std::optional<std::string> value = GetAttributeValue(child, "val");
  if (value) return value;
  const char* fallback =
      rules.current_value && child.Name() == "PerfLoadInfo" ? "currentValue" : "mean";
  return GetAttributeValue(child, fallback);
}

bool IsNotANumber(const std::string& text) {
  char c = text.empty() ? '\0' : text[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace feedprobe
