// One parsed libxml2 tree behind the handles of platform/xml: the nodes taken out of it, its
// version, its child indexes (published without a lock) and its compiled stylesheet.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_set>

#include "platform/xml/dom.h"
#include "platform/xml/libxml/child_index.h"
#include "platform/xml/libxml/engine_messages.h"
#include "platform/xml/libxml/stylesheet.h"

namespace platform::xml::detail {

// Tree versions are unique in the process, so that a version names one tree in one state.
uint64_t NextTreeVersion();

struct XmlTree {
  explicit XmlTree(xmlDocPtr tree_doc) : doc(tree_doc) {}
  ~XmlTree() {
    DropIndexes(true, nullptr);
    // Detached nodes use the document's dictionary, so they go first.
    for (xmlNodePtr node : detached) {
      if (node->type == XML_ATTRIBUTE_NODE) {
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node));
      } else {
        xmlFreeNode(node);
      }
    }
    xmlFreeDoc(doc);
  }
  XmlTree(const XmlTree&) = delete;
  XmlTree& operator=(const XmlTree&) = delete;

  static std::shared_ptr<XmlTree> Adopt(xmlDocPtr tree_doc) {
    if (tree_doc == nullptr) return nullptr;
    return std::make_shared<XmlTree>(tree_doc);
  }
  static std::shared_ptr<XmlTree> Empty() {
    EngineGlobals::Get();
    return Adopt(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  }
  static XmlNode Wrap(const std::shared_ptr<XmlTree>& tree, xmlNodePtr node) {
    if (node == nullptr) return XmlNode();
    return XmlNode(tree, node);
  }
  static xmlNodePtr NodeOf(const XmlNode& node) { return static_cast<xmlNodePtr>(node.node_); }
  static const std::shared_ptr<XmlTree>& TreeOf(const XmlNode& node) { return node.tree_; }

  // Nodes taken out of the tree stay owned by it until it is freed, so that no handle to them
  // can dangle.
  void Detach(xmlNodePtr node) {
    if (node->type == XML_ATTRIBUTE_NODE) {
      auto* attribute = reinterpret_cast<xmlAttrPtr>(node);
      if (attribute->atype == XML_ATTRIBUTE_ID) xmlRemoveID(doc, attribute);
    }
    xmlUnlinkNode(node);
    detached.insert(node);
  }

  // Every change made through a handle: elements_moved when elements were added, moved or
  // removed; attribute, the local name of an attribute that was created, removed or changed.
  // Changes are made by the one thread using the tree, so indexes can go without a lock.
  void Changed(bool elements_moved, const xmlChar* attribute = nullptr) {
    version.store(NextTreeVersion(), std::memory_order_relaxed);
    DropIndexes(elements_moved, attribute);
    // libxslt stamps document order into the elements of a transformed document; restamp so
    // that XPath keeps sorting moved elements correctly.
    if (elements_moved && ordered.load()) xmlXPathOrderDocElems(doc);
  }

  std::shared_ptr<const CompiledStylesheet> Compile(xmlNodePtr node);

  void DropIndexes(bool all, const xmlChar* attribute) {
    if (!all && attribute == nullptr) return;
    ChildIndex* kept = nullptr;
    ChildIndex* index = indexes.exchange(nullptr, std::memory_order_acq_rel);
    while (index != nullptr) {
      ChildIndex* next = index->next_index;
      if (all || (index->by_attribute && NameIs(attribute, index->attribute))) {
        delete index;
      } else {
        index->next_index = kept;
        kept = index;
      }
      index = next;
    }
    indexes.store(kept, std::memory_order_release);
  }

  // The index by element name (by_attribute false) or by that attribute. Readers of a
  // document that is only read may race to build one: the first to publish it wins.
  const ChildIndex& Index(bool by_attribute, std::string_view attribute) {
    auto matches = [&](const ChildIndex* index) {
      return index->by_attribute == by_attribute &&
             (!by_attribute || index->attribute == attribute);
    };
    ChildIndex* head = indexes.load(std::memory_order_acquire);
    for (ChildIndex* index = head; index != nullptr; index = index->next_index) {
      if (matches(index)) return *index;
    }
    auto built = std::make_unique<ChildIndex>(doc, by_attribute, attribute);
    for (;;) {
      built->next_index = head;
      if (indexes.compare_exchange_weak(head, built.get(), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
        return *built.release();
      }
      for (ChildIndex* index = head; index != nullptr; index = index->next_index) {
        if (matches(index)) return *index;
      }
    }
  }

  xmlNodePtr Match(std::span<const XmlPathStep> steps, size_t at, xmlNodePtr parent);

  xmlDocPtr doc;
  std::unordered_set<xmlNodePtr> detached;
  std::atomic<uint64_t> version{NextTreeVersion()};  // renewed by every change through a handle
  std::atomic<ChildIndex*> indexes{nullptr};
  std::atomic<bool> ordered{false};  // libxslt has stamped document order into the elements

  std::mutex stylesheet_mutex;
  xmlNodePtr compiled_node = nullptr;
  uint64_t compiled_version = 0;
  std::shared_ptr<const CompiledStylesheet> compiled;
};

}  // namespace platform::xml::detail
