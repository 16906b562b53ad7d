// The child elements of every parent in a tree, by parent and element name and optionally by
// one attribute's value: what answers an identity path without XPath.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/dom.h"
#include "platform/xml/libxml/tree_walk.h"

namespace platform::xml::detail {

bool NameIs(const xmlChar* name, std::string_view text);

// What an unprefixed XPath name test accepts of an attribute: one without prefix. (Of an
// element: one without namespace; the indexes hold no other.)
bool AttributeNamed(xmlAttrPtr attribute, std::string_view name);

// An attribute's string value as XPath compares it; one text child is read in place, any
// other content is put together in *owned.
std::string_view AttributeText(xmlAttrPtr attribute, std::string* owned);

bool PassesTest(xmlNodePtr element, const XmlAttributeTest& test);

// The child elements of every parent in a tree, in document order, by parent and element name
// and, for an attribute index, the value of that attribute. Immutable once built.
struct ChildIndex {
  struct Entry {
    size_t hash;
    xmlNodePtr parent;
    std::string_view element;
    std::string_view value;
    xmlNodePtr node;
    uint32_t next;  // the next entry with the same key, kNone at the end
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  ChildIndex(xmlDocPtr doc, bool by_attribute, std::string_view attribute_name)
      : by_attribute(by_attribute), attribute(attribute_name) {
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    // One allocation for the entries: large blocks are fresh pages every time.
    size_t elements = 0;
    for (xmlNodePtr node = NextBelow(top, top, true); node != nullptr;
         node = NextBelow(node, top, true)) {
      if (node->type == XML_ELEMENT_NODE) ++elements;
    }
    entries.reserve(elements);
    for (xmlNodePtr node = NextBelow(top, top, true); node != nullptr;
         node = NextBelow(node, top, true)) {
      if (node->type != XML_ELEMENT_NODE || node->ns != nullptr) continue;
      std::string_view element(reinterpret_cast<const char*>(node->name));
      if (!by_attribute) {
        Add(node->parent, element, std::string_view(), node);
        continue;
      }
      for (xmlAttrPtr item = node->properties; item != nullptr; item = item->next) {
        if (!AttributeNamed(item, attribute)) continue;
        std::string owned;
        std::string_view value = AttributeText(item, &owned);
        if (value.data() == owned.data() && !owned.empty()) {
          owned_values.push_back(std::move(owned));
          value = owned_values.back();
        }
        Add(node->parent, element, value, node);
        break;  // an element has one such attribute
      }
    }
    Link();
  }

  static size_t Hash(xmlNodePtr parent, std::string_view element, std::string_view value) {
    size_t hash = std::hash<const void*>()(parent);
    hash ^= std::hash<std::string_view>()(element) + 0x9e3779b97f4a7c15ULL + (hash << 6) +
            (hash >> 2);
    hash ^= std::hash<std::string_view>()(value) + 0x9e3779b97f4a7c15ULL + (hash << 6) +
            (hash >> 2);
    return hash;
  }

  void Add(xmlNodePtr parent, std::string_view element, std::string_view value, xmlNodePtr node) {
    entries.push_back(Entry{Hash(parent, element, value), parent, element, value, node, kNone});
  }

  // Open addressing over the first entry of each key; later entries of a key are chained
  // behind it in document order.
  void Link() {
    size_t size = 16;
    while (size < entries.size() * 2) size *= 2;
    slots.assign(size, kNone);
    std::vector<uint32_t> last(entries.size(), kNone);  // the last entry of each key
    for (uint32_t i = 0; i < entries.size(); ++i) {
      const Entry& entry = entries[i];
      for (size_t slot = entry.hash & (size - 1);; slot = (slot + 1) & (size - 1)) {
        uint32_t first = slots[slot];
        if (first == kNone) {
          slots[slot] = i;
          last[i] = i;
          break;
        }
        if (SameKey(entries[first], entry.hash, entry.parent, entry.element, entry.value)) {
          entries[last[first]].next = i;
          last[first] = i;
          break;
        }
      }
    }
  }

  static bool SameKey(const Entry& entry, size_t hash, xmlNodePtr parent,
                      std::string_view element, std::string_view value) {
    return entry.hash == hash && entry.parent == parent && entry.element == element &&
           entry.value == value;
  }

  uint32_t Find(xmlNodePtr parent, std::string_view element, std::string_view value) const {
    size_t hash = Hash(parent, element, value);
    size_t mask = slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      uint32_t first = slots[slot];
      if (first == kNone) return kNone;
      if (SameKey(entries[first], hash, parent, element, value)) return first;
    }
  }

  bool by_attribute;
  std::string attribute;
  std::vector<Entry> entries;
  std::vector<uint32_t> slots;
  std::deque<std::string> owned_values;  // values that are not one text node
  ChildIndex* next_index = nullptr;
};

}  // namespace platform::xml::detail
