/*
 * Walks libxml2 trees in document order without recursion and tests single nodes. StripBlankText
 * uses that walk to remove whitespace-only text from a freshly parsed tree.
 */
#include "platform/xml/libxml/tree_walk.h"

#include <libxslt/xsltInternals.h>

#include "platform/xml/libxml/xml_chars.h"

namespace platform::xml {

// Enters children first, then takes the next sibling, else climbs until an ancestor below top has
// one; it returns null past the last node below top.
xmlNodePtr NextBelow(xmlNodePtr node, xmlNodePtr top, bool descend) {
  if (descend && (IsElement(node) || IsDocument(node)) && node->children != nullptr) {
    return node->children;
  }
  while (node != nullptr && node != top) {
    if (node->next != nullptr) return node->next;
    node = node->parent;
  }
  return nullptr;
}

std::string QualifiedName(xmlNodePtr node) {
  std::string name = ToString(node->name);
  if (node->ns != nullptr && node->ns->prefix != nullptr) {
    return ToString(node->ns->prefix) + ":" + name;
  }
  return name;
}

// Only space, tab, newline and carriage return count; null and "" are blank.
bool IsBlank(const xmlChar* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  }
  return true;
}

bool IsXslElement(xmlNodePtr node, const char* name) {
  return IsElement(node) && xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name)) &&
         node->ns != nullptr && xmlStrEqual(node->ns->href, XSLT_NAMESPACE);
}

void StripBlankText(xmlDocPtr doc) {
  xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
  xmlNodePtr node = NextBelow(top, top, true);
  while (node != nullptr) {
    // Whitespace is kept under xsl:text, under an xml:space="preserve" scope, and outside
    // elements.
    if (node->type == XML_TEXT_NODE && IsBlank(node->content) && IsElement(node->parent) &&
        !IsXslElement(node->parent, "text") && xmlNodeGetSpacePreserve(node->parent) != 1) {
      // The next node is found before freeing; skipping descent is harmless because text nodes
      // have no children.
      xmlNodePtr next = NextBelow(node, top, false);
      xmlUnlinkNode(node);
      xmlFreeNode(node);
      node = next;
      continue;
    }
    node = NextBelow(node, top, true);
  }
}

}  // namespace platform::xml
