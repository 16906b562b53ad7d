/*
 * Turns the plug-in's annotated metric list into Counter records and derives the display path
 * shown for each. LoadCollection calls the plug-in's get_measurements_collection, throws HostError
 * on a nonzero result and hands the text to ParseCollection, which walks the parsed XML tree
 * depth-first and keeps each counter element that has an id. IdentitySteps splits an id into
 * element, name and class steps; DisplayPath builds an escaped path from them and falls back to
 * the published path. Shown only turns "$quot;" into a quotation mark and is applied when a path
 * is printed.
 */
#include "catalogue.h"

#include <optional>

#include "errors.h"
#include "xml_scan.h"

namespace fphost {
namespace {

// One step of an identity path: element[(@name="...") and (@class="...")].
struct PathStep {
  std::string element, name, type;
};

// The steps of an identity path, split at the "/" outside quoted values; none when the text
// is not one.
std::optional<std::vector<PathStep>> IdentitySteps(const std::string& id) {
  // A text not starting with "/" is no identity path, so DisplayPath falls back to the published
  // path.
  if (id.empty() || id.front() != '/') return std::nullopt;
  std::vector<PathStep> steps;
  size_t i = 0;
  while (i < id.size()) {
    if (id[i] != '/') return std::nullopt;
    PathStep step;
    for (++i; i < id.size() && id[i] != '/' && id[i] != '['; ++i) step.element += id[i];
    if (i < id.size() && id[i] == '[') {
      // Attributes of the predicate: @name="value" or @name='value'.
      std::string attribute;
      while (++i < id.size() && id[i] != ']') {
        if (id[i] == '@') {
          attribute.clear();
          while (++i < id.size() && id[i] != '=') attribute += id[i];
        } else if (id[i] == '"' || id[i] == '\'') {
          // The value runs to the next occurrence of the same quote character and i jumps there,
          // so a "/" or "]" inside the value is neither a step separator nor the end of the
          // predicate.
          size_t close = id.find(id[i], i + 1);
          if (close == std::string::npos) return std::nullopt;
          std::string value = id.substr(i + 1, close - i - 1);
          // Attributes other than name and class are read but dropped.
          if (attribute == "name") step.name = value;
          if (attribute == "class") step.type = value;
          i = close;
        }
      }
      // A predicate with no closing "]" makes the whole text no identity path.
      if (i >= id.size()) return std::nullopt;
      ++i;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

void CollectCounters(const XmlElement& element, std::vector<Counter>& counters) {
  for (const XmlElement& child : element.children) {
    // Elements without an id are skipped, but the recursion below still visits their children.
    if (child.name == "counter" && !child.Attribute("id").empty()) {
      std::string id = child.Attribute("id");
      // The kind is kCounter only when type is exactly "counter"; any other value, or none, gives
      // a gauge.
      counters.push_back({id, DisplayPath(id, child.Attribute("OnlinePresentationName")),
                          child.Attribute("desc"),
                          child.Attribute("type") == "counter" ? CounterKind::kCounter
                                                               : CounterKind::kGauge});
    }
    CollectCounters(child, counters);
  }
}

}  // namespace

std::vector<Counter> ParseCollection(const std::string& xml) {
  std::vector<Counter> counters;
  CollectCounters(ParseXml(xml), counters);
  return counters;
}

std::string DisplayPath(const std::string& id, const std::string& published) {
  std::optional<std::vector<PathStep>> steps = IdentitySteps(id);
  // One step is only the root, with nothing below it to show, so "/PerformanceMonitor" alone gets
  // the published path.
  if (!steps || steps->size() < 2) return published;
  std::string path;
  // The first step is the root, PerformanceMonitor, which display paths leave out.
  for (size_t i = 1; i < steps->size(); ++i) {
    const PathStep& step = (*steps)[i];
    // For kUsedId the steps are PerformanceMonitor, object (class JVM), object (class Memory) and
    // counter (name used); dropping the root gives "/JVM/Memory/used".
    const std::string& shown =
        !step.name.empty() ? step.name : !step.type.empty() ? step.type : step.element;
    path += '/';
    for (char c : shown) {
      // A name "a/b" is written "a\/b", and "a\b" is written "a\\b".
      if (c == '\\' || c == '/') path += '\\';
      path += c;
    }
  }
  return path;
}

std::string Shown(const std::string& path) {
  std::string out;
  const std::string marker = "$quot;";
  for (size_t i = 0; i < path.size();) {
    // Only the exact marker is replaced: "a$quot;b" becomes a"b, and all other text is copied
    // unchanged.
    if (path.compare(i, marker.size(), marker) == 0) {
      out += '"';
      i += marker.size();
    } else {
      out += path[i++];
    }
  }
  return out;
}

std::vector<Counter> LoadCollection(const Plugin& plugin, const Login& login,
                                    const std::string& host, std::string* xml) {
  HostLoginRecord record = LoginRecord(login, host);
  std::string properties = PropertiesText(login, host);
  PluginText output(plugin);
  FailureText failure;
  // An empty properties text is passed as null.
  int32_t result = plugin.get_measurements_collection(
      &record, properties.empty() ? nullptr : properties.c_str(), output.out(), failure.text,
      failure.capacity());
  if (result != 0) {
    std::string text = failure.str();
    throw HostError(host + ": the counters cannot be read" +
                    (text.empty() ? std::string(".") : ": " + text));
  }
  std::string document = output.str();
  // The raw document goes to the caller, which is what list --xml prints.
  if (xml != nullptr) *xml = document;
  return ParseCollection(document);
}

}  // namespace fphost
