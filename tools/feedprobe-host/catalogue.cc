#include "catalogue.h"

#include "errors.h"
#include "xml_scan.h"

namespace fphost {
namespace {

void CollectCounters(const XmlElement& element, std::vector<Counter>& counters) {
  for (const XmlElement& child : element.children) {
    if (child.name == "counter" && !child.Attribute("id").empty()) {
      counters.push_back({child.Attribute("id"), child.Attribute("OnlinePresentationName"),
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

std::string Shown(const std::string& path) {
  std::string out;
  const std::string marker = "$quot;";
  for (size_t i = 0; i < path.size();) {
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
  int32_t result = plugin.get_measurements_collection(
      &record, properties.empty() ? nullptr : properties.c_str(), output.out(), failure.text,
      failure.capacity());
  if (result != 0) {
    std::string text = failure.str();
    throw HostError(host + ": the counters cannot be read" +
                    (text.empty() ? std::string(".") : ": " + text));
  }
  std::string document = output.str();
  if (xml != nullptr) *xml = document;
  return ParseCollection(document);
}

}  // namespace fphost
