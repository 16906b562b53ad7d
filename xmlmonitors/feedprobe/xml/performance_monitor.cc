#include "feedprobe/xml/performance_monitor.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "feedprobe/resources/string_table.h"
#include "feedprobe/xml/child_path.h"
#include "xmlmonitorshared/replace_all.h"

namespace feedprobe {

using platform::xml::XmlNodeType;

namespace {

// An attribute's value when it has at least one character.
std::optional<std::string> NonEmptyAttribute(const XmlNode& node, const std::string& name) {
  std::optional<std::string> value = node.GetAttribute(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

bool IsElement(const XmlNode& node) { return node && node.Type() == XmlNodeType::kElement; }


}  // namespace

bool IsObjectElement(const XmlNode& node) { return node.Name() == "object"; }

bool IsCounterElement(const XmlNode& node) { return node.Name() == "counter"; }

std::optional<std::string> GetAttributeValue(const XmlNode& node, const std::string& name) {
  return node.GetAttribute(name);
}

bool RemoveAttribute(const XmlNode& node, const std::string& name) {
  XmlNode(node).RemoveAttribute(name);
  return true;
}

std::string GetDisplayName(const XmlNode& node) {
  if (std::optional<std::string> name = NonEmptyAttribute(node, "name")) return *name;
  if (std::optional<std::string> type = NonEmptyAttribute(node, "class")) return *type;
  return node.Name();
}

char QuoteFor(const std::string& value) {
  size_t first = value.find_first_of("'\"");
  return first != std::string::npos && value[first] == '"' ? '\'' : '"';
}

std::string BuildPredicate(const XmlNode& node) {
  std::string predicate;
  for (const XmlNode& attribute : node.Attributes()) {
    std::string name = attribute.Name();
    if (name != "name" && name != "class") continue;
    std::string text = attribute.Value();
    char quote = QuoteFor(text);
    predicate += predicate.empty() ? "[" : " and ";
    predicate += "(@" + name + "=" + quote + text + quote + ")";
  }
  if (!predicate.empty()) predicate += "]";
  return predicate;
}

namespace {

// One element's step of a node path.
std::string PathStep(const XmlNode& element, int options) {
  std::string text = (options & kPathDisplayNames) != 0 ? GetDisplayName(element) : element.Name();
  if ((options & kPathPredicates) != 0) text += BuildPredicate(element);
  return text;
}

}  // namespace

std::string BuildNodePath(const XmlNode& node, int options) {
  // Steps from the node up; the document node above the root element has an empty step.
  std::vector<std::string> steps{PathStep(node, options)};
  for (XmlNode parent = node.Parent(); parent; parent = parent.Parent()) {
    steps.push_back(parent.Name() == "#document" ? std::string() : PathStep(parent, options));
  }
  std::string path = steps.front();
  for (size_t i = 1; i < steps.size(); ++i) path = steps[i] + "/" + path;
  return path;
}

bool FindParentPath(const std::string& path, const std::string& suffix, std::string& parent) {
  size_t at = path.rfind(suffix);
  if (at == std::string::npos) return false;
  parent = path.substr(0, at);
  return true;
}

NodePaths GetNodePaths(const XmlNode& node) {
  NodePaths paths;
  paths.identity = BuildNodePath(node, kIdentityPath);
  FindParentPath(paths.identity, "/" + node.Name() + BuildPredicate(node), paths.parent);
  return paths;
}

XmlNode SelectNode(const XmlNode& context, const std::string& query) {
  // No backslash doubling: XPath 1.0 literals are taken as written.
  return context.SelectSingleNode(query);
}

XmlNode SelectNodeByPath(const std::string& path, const XmlNode& context) {
  if (!context) return XmlNode();
  // Identity paths are answered from the document's child index; other queries by XPath.
  ChildPath parsed;
  if (ParseChildPath(path, parsed)) return SelectChildPath(parsed, context);
  return SelectNode(context, path);
}

bool IsIndexedPath(const std::string& path) {
  ChildPath parsed;
  return ParseChildPath(path, parsed);
}

namespace {

// Texts found in one description document by query. The counters of a list repeat the same
// few names, so a whole list asks the document each question once.
using DescriptionMemo = std::unordered_map<std::string, std::string>;

// GetDescription; memo (may be null) holds the answers of earlier queries to description_root.
std::string Describe(const XmlNode& node, const XmlNode& description_root, bool show_name,
                     const std::string& lookup_name, DescriptionMemo* memo) {
  std::optional<std::string> own = NonEmptyAttribute(node, "desc");
  if (!own && show_name) own = NonEmptyAttribute(node, "name");
  if (own) return ReplacedCopy(own->c_str(), "$quot;", "\"");
  if (!description_root) return std::string();
  std::string query;
  if (!lookup_name.empty() && lookup_name.front() == '/') {
    query = lookup_name;
  } else {
    query = "//" + lookup_name;
    if (IsObjectElement(node)) {
      // Objects are looked up by class alone, always in double quotation marks.
      if (std::optional<std::string> type = node.GetAttribute("class")) {
        query += "[@class=\"" + *type + "\"]";
      }
    } else {
      query += BuildPredicate(node);
    }
  }
  if (memo != nullptr) {
    auto known = memo->find(query);
    if (known != memo->end()) return known->second;
  }
  std::string description;
  if (XmlNode found = SelectNode(description_root, query)) description = found.Text();
  description = ReplacedCopy(description.c_str(), "$quot;", "\"");
  if (memo != nullptr) memo->emplace(std::move(query), description);
  return description;
}

// Sets the attribute on the counter, replacing the value of one of the same name in place.
bool AttachAttribute(const std::string& name, const std::string& value, const XmlNode& counter,
                     std::string& error) {
  if (XmlNode(counter).SetAttribute(name, value)) return true;
  error = "The attribute '" + name + "' could not be attached to the element '" +
          counter.Name() + "'.";
  return false;
}

// The identity and display paths of the element above the counters annotated last: the
// counters of one object share them, and annotating changes no name or class.
class ParentPaths {
 public:
  // The node's path of those options, from the paths of its parent.
  std::string Of(const XmlNode& node, int options) {
    XmlNode parent = node.Parent();
    if (!parent) return PathStep(node, options);
    if (!(parent == parent_)) {
      parent_ = parent;
      bool document = parent.Name() == "#document";
      identity_ = document ? std::string() : BuildNodePath(parent, kIdentityPath);
      display_ = document ? std::string() : BuildNodePath(parent, kDisplayPath);
    }
    return (options == kIdentityPath ? identity_ : display_) + "/" + PathStep(node, options);
  }

 private:
  XmlNode parent_;
  std::string identity_, display_;
};

// Gives a counter its `id` (identity path), `OnlinePresentationName` (published display path)
// and `desc` (its description with the counter's name as lookup).
bool AnnotateCounter(const XmlNode& counter, const XmlNode& description_root, bool show_name,
                     DescriptionMemo& memo, ParentPaths& paths, std::string& error) {
  std::string identity = paths.Of(counter, kIdentityPath);
  if (!AttachAttribute("id", identity, counter, error)) return false;

  // The published display path; the first 19 characters are "/PerformanceMonitor".
  std::string display = paths.Of(counter, kDisplayPath);
  display = display.empty() ? identity
                            : display.substr(std::min(display.size(), kDisplayPathPrefixLength));
  if (!AttachAttribute("OnlinePresentationName", display, counter, error)) return false;

  std::string name;
  if (!GetAttributeText(counter, "name", name, error)) return false;
  return AttachAttribute("desc", Describe(counter, description_root, show_name, name, &memo),
                         counter, error);
}

}  // namespace

std::string GetDescription(const XmlNode& node, const XmlNode& description_root, bool show_name,
                           const std::string& lookup_name) {
  return Describe(node, description_root, show_name, lookup_name, nullptr);
}

bool GetAttributeText(const XmlNode& element, const std::string& name, std::string& value,
                      std::string& error) {
  value.clear();
  if (!IsElement(element)) {
    error = "The attribute '" + name + "' cannot be read: the node is no element.";
    return false;
  }
  if (XmlNode attribute = element.GetAttributeNode(name)) value = attribute.Value();
  return true;
}

bool CreateAttribute(const std::string& name, const std::string& value, const XmlNode& element,
                     XmlDocument& factory, std::string& error) {
  XmlNode attribute = factory.CreateAttribute(name);
  if (!attribute) {
    error = LoadResourceString(kStrComActionFailure);
    return false;
  }
  attribute.SetValue(value);
  if (!XmlNode(element).SetAttributeNode(attribute)) {
    error = "The attribute '" + name + "' could not be attached to the element '" +
            element.Name() + "'.";
    return false;
  }
  return true;
}

bool SetAttribute(const std::string& name, const std::string& value, const XmlNode& element,
                  XmlDocument& factory, std::string& error) {
  XmlNode attribute = element.GetAttributeNode(name);
  if (!attribute) return CreateAttribute(name, value, element, factory, error);
  if (!attribute.SetValue(value)) {
    error = "The value of the attribute '" + name + "' could not be set.";
    return false;
  }
  return true;
}

bool AnnotateCounters(const XmlNode& list_root, const XmlNode& description_root, bool show_name,
                      std::string& error) {
  if (!list_root) {
    error = LoadResourceString(kStrPerformanceDataNotLoaded);
    return false;
  }
  std::vector<XmlNode> counters = list_root.GetElementsByTagName("counter");
  DescriptionMemo memo;
  ParentPaths paths;
  for (const XmlNode& counter : counters) {
    if (!counter) continue;
    if (!AnnotateCounter(counter, description_root, show_name, memo, paths, error)) return false;
  }
  return true;
}

std::vector<std::string> DuplicateIdentityPaths(const XmlNode& root) {
  std::vector<std::string> duplicates;
  if (!root) return duplicates;
  std::unordered_map<std::string, int> seen;
  for (const XmlNode& counter : root.GetElementsByTagName("counter")) {
    std::string identity = GetNodePaths(counter).identity;
    if (++seen[identity] == 2) duplicates.push_back(std::move(identity));
  }
  return duplicates;
}

std::string GetItemDisplayName(const XmlNode& root, const std::string& path) {
  std::string result;
  if (XmlNode node = SelectNodeByPath(path, root)) result = node.GetAttribute("name").value_or("");
  if (result.empty()) {
    size_t slash = path.rfind('/');
    result = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  return result;
}

}  // namespace feedprobe
