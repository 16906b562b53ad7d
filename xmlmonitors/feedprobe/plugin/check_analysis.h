// What the check of a monitor type finds in the normalised list and data documents: the
// components and counters of the list, how the data pass would read each counter, and the
// mistakes that would otherwise stay silent (counters the data does not select, empty values,
// values that are no number, duplicate identity paths, elements and namespaces outside the
// plug-in's vocabulary).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "feedprobe/collection/counter_value.h"
#include "platform/xml/dom.h"

namespace feedprobe {

struct CheckedComponent {
  std::string path;  // display path, "$quot;" kept
  std::string id;    // identity path
  size_t counters = 0;  // counters directly below it
};

// States of a counter of the list as the data pass sees it.
inline constexpr char kCounterValue[] = "value";
inline constexpr char kCounterMissing[] = "missing";        // the data does not select it
inline constexpr char kCounterEmpty[] = "empty";            // no value text, or an empty one
inline constexpr char kCounterNotANumber[] = "not a number";  // GetNewData refuses it
inline constexpr char kCounterPartlyANumber[] = "partly a number";  // only its start is read
inline constexpr char kCounterUnchecked[] = "unchecked";    // no data document to look in

struct CheckedCounter {
  std::string path;
  std::string id;
  std::string state = kCounterUnchecked;
  std::string value;  // the value text as the data pass reads it
  // For a missing counter: the data's element nearest to it (the same counter under other
  // components, else the deepest component of its path that the data has).
  std::string nearest_path;
  std::string nearest_id;
};

struct CheckProblem {
  std::string kind;     // missing, empty, not-a-number, partly-a-number, duplicate, ...
  std::string pass;     // "list", "data", or empty for both
  std::string subject;  // the identity path, element or namespace it is about
  std::string text;     // what is wrong, for a person
};

struct CheckAnalysis {
  std::vector<CheckedComponent> components;
  std::vector<CheckedCounter> counters;
  std::vector<CheckProblem> problems;
};

// Analyses the normalised documents; a document that did not load is passed as null and left
// out. Reading a document for its namespaces transforms it, which counts as a change to it.
CheckAnalysis AnalyseDocuments(platform::xml::XmlDocument* list, platform::xml::XmlDocument* data,
                               const CounterValueRules& rules);

}  // namespace feedprobe
