#include "feedprobe/plugin/check_analysis.h"

#include <map>

#include "feedprobe/xml/performance_monitor.h"

namespace feedprobe {
namespace {

using platform::xml::XmlDocument;
using platform::xml::XmlNode;
using platform::xml::XmlNodeType;

constexpr char kRootName[] = "PerformanceMonitor";

// Lists every element that is in a namespace, with the namespace, in document order.
constexpr char kNamespaceStylesheet[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><namespaces>"
    "<xsl:for-each select=\"//*[namespace-uri()!='']\">"
    "<element uri=\"{namespace-uri()}\" name=\"{name()}\"/>"
    "</xsl:for-each></namespaces></xsl:template></xsl:stylesheet>";

std::string PublishedDisplayPath(const XmlNode& node) {
  std::string path = BuildNodePath(node, kDisplayPath);
  return path.size() > kDisplayPathPrefixLength ? path.substr(kDisplayPathPrefixLength) : path;
}

std::vector<XmlNode> ChildElements(const XmlNode& node) {
  std::vector<XmlNode> elements;
  for (const XmlNode& child : node.ChildNodes())
    if (child.Type() == XmlNodeType::kElement) elements.push_back(child);
  return elements;
}

// The element's step of an identity path: its name and predicate.
std::string StepOf(const XmlNode& node) { return node.Name() + BuildPredicate(node); }

// The steps from the root element down to the node.
std::vector<std::string> StepsOf(const XmlNode& node) {
  std::vector<std::string> steps;
  for (XmlNode at = node; at && at.Type() == XmlNodeType::kElement; at = at.Parent())
    steps.insert(steps.begin(), StepOf(at));
  return steps;
}

// The object and counter elements of a normalised document, and the elements the plug-in
// does not read (below the root, outside counters), in document order.
struct Vocabulary {
  std::vector<XmlNode> objects;
  std::vector<XmlNode> counters;
  std::vector<XmlNode> foreign;
};

void Collect(const XmlNode& node, Vocabulary& vocabulary) {
  for (const XmlNode& child : ChildElements(node)) {
    if (IsObjectElement(child)) {
      vocabulary.objects.push_back(child);
      Collect(child, vocabulary);
    } else if (IsCounterElement(child)) {
      // What is below a counter carries its value (PerfLoadInfo and the like).
      vocabulary.counters.push_back(child);
    } else {
      vocabulary.foreign.push_back(child);
      Collect(child, vocabulary);
    }
  }
}

class Analyser {
 public:
  explicit Analyser(const CounterValueRules& rules) : rules_(rules) {}

  void Document(XmlDocument& document, const char* pass, Vocabulary& vocabulary) {
    XmlNode root = document.DocumentElement();
    if (!root) {
      Add("no-root", pass, "", std::string("the ") + pass +
                                   " stylesheet made a document without a root element");
      return;
    }
    if (root.Name() != kRootName) {
      Add("wrong-root", pass, root.Name(),
          "the root element is <" + root.Name() + ">, not <" + kRootName + ">");
    }
    Collect(root, vocabulary);
    Foreign(vocabulary.foreign, pass);
    Duplicates(vocabulary.counters, pass);
    Namespaces(document, pass);
  }

  void List(const Vocabulary& list) {
    for (const XmlNode& object : list.objects) {
      CheckedComponent component{PublishedDisplayPath(object), GetNodePaths(object).identity, 0};
      for (const XmlNode& child : ChildElements(object))
        if (IsCounterElement(child)) ++component.counters;
      analysis_.components.push_back(std::move(component));
    }
    for (const XmlNode& counter : list.counters)
      analysis_.counters.push_back({PublishedDisplayPath(counter), GetNodePaths(counter).identity});
    if (list.counters.empty()) Add("no-counters", "list", "", "the list has no counters");
  }

  // How the data pass reads each counter of the list from the data.
  void Values(const Vocabulary& list, const XmlNode& data_root, const Vocabulary& data) {
    std::map<std::string, std::vector<XmlNode>> data_counters_by_step;
    for (const XmlNode& counter : data.counters)
      data_counters_by_step[StepOf(counter)].push_back(counter);
    for (size_t i = 0; i < list.counters.size(); ++i) {
      CheckedCounter& checked = analysis_.counters[i];
      XmlNode node = SelectNodeByPath(checked.id, data_root);
      if (!node) {
        Missing(list.counters[i], data_root, data_counters_by_step, checked);
        continue;
      }
      std::optional<std::string> value = ReadCounterValue(node, rules_);
      checked.value = value.value_or("");
      if (checked.value.empty()) {
        checked.state = kCounterEmpty;
        Add("empty", "data", checked.id,
            checked.path + ": the value is empty (the data's counter has no val, or an empty one)");
      } else if (IsNotANumber(checked.value)) {
        checked.state = kCounterNotANumber;
        Add("not-a-number", "data", checked.id,
            checked.path + ": the value \"" + checked.value + "\" is not a number");
      } else if (!IsWhollyANumber(checked.value)) {
        checked.state = kCounterPartlyANumber;
        Add("partly-a-number", "data", checked.id,
            checked.path + ": the value \"" + checked.value +
                "\" is not wholly a number; the host gets only the number it starts with");
      } else {
        checked.state = kCounterValue;
      }
    }
  }

  CheckAnalysis Take() { return std::move(analysis_); }

 private:
  void Add(const char* kind, const char* pass, const std::string& subject,
           const std::string& text) {
    analysis_.problems.push_back({kind, pass, subject, text});
  }

  void Foreign(const std::vector<XmlNode>& foreign, const char* pass) {
    // One finding per element name: an untransformed document has thousands of them.
    std::map<std::string, std::pair<size_t, XmlNode>> by_name;
    std::vector<std::string> order;
    for (const XmlNode& node : foreign) {
      auto [entry, added] = by_name.try_emplace(node.Name(), 0, node);
      if (added) order.push_back(node.Name());
      ++entry->second.first;
    }
    for (const std::string& name : order) {
      const auto& [count, first] = by_name[name];
      Add("foreign-element", pass, name,
          std::to_string(count) + " element(s) <" + name + ">, the first at " +
              BuildNodePath(first, 0) +
              ": the plug-in reads only object and counter elements below " + kRootName);
    }
  }

  void Duplicates(const std::vector<XmlNode>& counters, const char* pass) {
    std::map<std::string, size_t> count;
    std::vector<std::string> order;
    for (const XmlNode& counter : counters) {
      std::string id = GetNodePaths(counter).identity;
      if (++count[id] == 2) order.push_back(id);
    }
    for (const std::string& id : order) {
      Add("duplicate", pass, id,
          std::to_string(count[id]) + " counters have the identity path " + id +
              "; only the first of them is ever read");
    }
  }

  void Namespaces(XmlDocument& document, const char* pass) {
    XmlDocument stylesheet, found;
    if (!stylesheet.LoadXml(kNamespaceStylesheet) ||
        !document.TransformNodeToObject(stylesheet.AsNode(), found) || !found.DocumentElement())
      return;
    std::map<std::string, std::pair<size_t, std::string>> by_uri;
    std::vector<std::string> order;
    for (const XmlNode& element : ChildElements(found.DocumentElement())) {
      std::string uri = GetAttributeValue(element, "uri").value_or("");
      auto [entry, added] =
          by_uri.try_emplace(uri, 0, GetAttributeValue(element, "name").value_or(""));
      if (added) order.push_back(uri);
      ++entry->second.first;
    }
    for (const std::string& uri : order) {
      const auto& [count, first] = by_uri[uri];
      Add("namespace", pass, uri,
          std::to_string(count) + " element(s) are in the namespace " + uri + ", the first <" +
              first + ">: the plug-in's elements have no namespace (remove the xmlns that the " +
              pass + " stylesheet's output carries)");
    }
  }

  void Missing(const XmlNode& list_counter, const XmlNode& data_root,
               const std::map<std::string, std::vector<XmlNode>>& data_counters_by_step,
               CheckedCounter& checked) {
    checked.state = kCounterMissing;
    XmlNode nearest = SameCounterElsewhere(list_counter, data_counters_by_step);
    if (!nearest) {
      // The deepest component on the counter's path that the data has.
      for (XmlNode at = list_counter.Parent(); at && at.Type() == XmlNodeType::kElement;
           at = at.Parent()) {
        if ((nearest = SelectNodeByPath(GetNodePaths(at).identity, data_root))) break;
      }
    }
    std::string text = checked.path + ": the data has no counter at " + checked.id;
    if (nearest) {
      checked.nearest_path = PublishedDisplayPath(nearest);
      checked.nearest_id = GetNodePaths(nearest).identity;
      if (checked.nearest_id == checked.id) {
        // The same path that the identity path does not select: elements in a namespace.
        text += "; the data has a counter of this path whose elements are in a namespace";
      } else {
        text += IsCounterElement(nearest) ? "; the nearest counter in the data is "
                                          : "; the data goes only as far as ";
        text += checked.nearest_id;
      }
    }
    Add("missing", "data", checked.id, text);
  }

  // The data's counter with the same step whose path agrees with the list counter's in the
  // most steps (paths of the same depth first); none when the data has no such counter.
  static XmlNode SameCounterElsewhere(
      const XmlNode& list_counter,
      const std::map<std::string, std::vector<XmlNode>>& data_counters_by_step) {
    auto candidates = data_counters_by_step.find(StepOf(list_counter));
    if (candidates == data_counters_by_step.end()) return XmlNode();
    std::vector<std::string> wanted = StepsOf(list_counter);
    XmlNode best;
    size_t best_score = 0;
    for (const XmlNode& candidate : candidates->second) {
      std::vector<std::string> steps = StepsOf(candidate);
      size_t score = steps.size() == wanted.size() ? wanted.size() + 1 : 0;
      for (size_t i = 0; i < steps.size() && i < wanted.size(); ++i)
        if (steps[i] == wanted[i]) ++score;
      if (!best || score > best_score) {
        best = candidate;
        best_score = score;
      }
    }
    return best;
  }

  CounterValueRules rules_;
  CheckAnalysis analysis_;
};

}  // namespace

CheckAnalysis AnalyseDocuments(XmlDocument* list, XmlDocument* data,
                               const CounterValueRules& rules) {
  Analyser analyser(rules);
  Vocabulary list_vocabulary, data_vocabulary;
  if (list) {
    analyser.Document(*list, "list", list_vocabulary);
    analyser.List(list_vocabulary);
  }
  if (data) {
    analyser.Document(*data, "data", data_vocabulary);
    XmlNode data_root = data->DocumentElement();
    if (list && data_root) analyser.Values(list_vocabulary, data_root, data_vocabulary);
  }
  return analyser.Take();
}

}  // namespace feedprobe
