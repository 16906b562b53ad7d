// Walking and owning libxml2 trees.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>

namespace platform::xml {

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using DocOwner = std::unique_ptr<xmlDoc, DocFree>;

inline bool IsElement(xmlNodePtr node) { return node != nullptr && node->type == XML_ELEMENT_NODE; }
inline bool IsDocument(xmlNodePtr node) {
  return node != nullptr &&
         (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE);
}

// The node after `node` in document order below `top`; `descend` false skips its children.
// Only elements and the document are entered (entity references share their entity's nodes).
xmlNodePtr NextBelow(xmlNodePtr node, xmlNodePtr top, bool descend);

std::string QualifiedName(xmlNodePtr node);

bool IsBlank(const xmlChar* text);

bool IsXslElement(xmlNodePtr node, const char* name);

// Drops whitespace-only text nodes, as a parser that does not preserve white space does.
// Only used on a tree that no handle can reach yet.
void StripBlankText(xmlDocPtr doc);

}  // namespace platform::xml
