// How the data pass reads a counter's value from the normalised metric data, and which value
// texts GetNewData refuses as not a number. The check of a monitor type reads values with the
// same rules, so what it reports is what the host would get.
#pragma once

#include <optional>
#include <string>

#include "platform/xml/dom.h"

namespace feedprobe {

struct CounterValueRules {
  // A counter without child elements carries its value in its own `val` attribute (every
  // monitor type but one).
  bool childless_counts = true;
  // With a PerfLoadInfo child: its `currentValue` instead of its `mean` (MeasureCurrentValue).
  bool current_value = false;
};

// The rules of this plug-in copy: its monitor type and the given MeasureCurrentValue setting.
CounterValueRules ValueRulesOfThisType(bool measure_current_value);

// The value text of a counter element: the `val` of its first child (or, without children, its
// own), else the child's `mean` or `currentValue`; none when it has none of them.
std::optional<std::string> ReadCounterValue(const platform::xml::XmlNode& counter,
                                            const CounterValueRules& rules);

// A value text that starts with a letter is not a number for the host.
bool IsNotANumber(const std::string& text);

// A value text that is one number, blanks around it aside. Any other text the host receives
// as the number it starts with (0.52 of "0.52,0.03", 0 of "0 msgs").
bool IsWhollyANumber(const std::string& text);

}  // namespace feedprobe
