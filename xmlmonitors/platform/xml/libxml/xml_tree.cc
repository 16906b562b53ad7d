#include "platform/xml/libxml/xml_tree.h"

#include "platform/xml/libxml/tree_walk.h"

namespace platform::xml::detail {

uint64_t NextTreeVersion() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Depth first in document order: the children of an earlier parent come before those of a
// later one, so the first complete match is the first node of the XPath result.
xmlNodePtr XmlTree::Match(std::span<const XmlPathStep> steps, size_t at, xmlNodePtr parent) {
  const XmlPathStep& step = steps[at];
  bool by_attribute = !step.tests.empty();
  if (!by_attribute && IsDocument(parent)) {
    // The document has one element: no index for that.
    for (xmlNodePtr node = parent->children; node != nullptr; node = node->next) {
      if (node->type != XML_ELEMENT_NODE || node->ns != nullptr || !NameIs(node->name, step.element))
        continue;
      if (at + 1 == steps.size()) return node;
      if (xmlNodePtr found = Match(steps, at + 1, node)) return found;
    }
    return nullptr;
  }
  const ChildIndex& index =
      Index(by_attribute, by_attribute ? step.tests.front().name : std::string_view());
  std::string_view value = by_attribute ? step.tests.front().value : std::string_view();
  for (uint32_t i = index.Find(parent, step.element, value); i != ChildIndex::kNone;
       i = index.entries[i].next) {
    xmlNodePtr node = index.entries[i].node;
    bool passes = true;
    for (size_t t = 1; t < step.tests.size() && passes; ++t) {
      passes = PassesTest(node, step.tests[t]);
    }
    if (!passes) continue;
    if (at + 1 == steps.size()) return node;
    if (xmlNodePtr found = Match(steps, at + 1, node)) return found;
  }
  return nullptr;
}

}  // namespace platform::xml::detail
