/*
 * Writes the markup of a libxml2 node into an in-memory UTF-8 buffer. For a document, libxml2's
 * own declaration is suppressed, and one is rebuilt from the document's version and standalone
 * fields only when the parsed text had one.
 */
#include "platform/xml/libxml/serialize.h"

#include <libxml/xmlsave.h>

#include <memory>

#include "platform/xml/libxml/tree_walk.h"
#include "platform/xml/libxml/xml_chars.h"

namespace platform::xml {

std::string Serialize(xmlNodePtr node) {
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
  // A failure to get a buffer or save context yields an empty string, the same as empty markup.
  if (!buffer) return std::string();
  // XML_SAVE_NO_DECL keeps libxml2 from writing its own declaration; the one built below takes its
  // place.
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
  if (save == nullptr) return std::string();
  std::string declaration;
  if (IsDocument(node)) {
    auto* doc = reinterpret_cast<xmlDocPtr>(node);
    xmlSaveDoc(save, doc);
    // libxml2 notes whether the text had a declaration: standalone is -1 when it had none.
    if (doc->standalone != -1) {
      declaration = "<?xml version=\"" + (doc->version ? ToString(doc->version) : "1.0") + "\"";
      if (doc->standalone == 1) declaration += " standalone=\"yes\"";
      if (doc->standalone == 0) declaration += " standalone=\"no\"";
      declaration += "?>\n";
    }
  } else {
    xmlSaveTree(save, node);
  }
  xmlSaveClose(save);
  std::string markup(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<size_t>(xmlBufferLength(buffer.get())));
  // An attribute comes out with the leading space it has in a start tag; removing it makes the
  // markup start with the name.
  if (node->type == XML_ATTRIBUTE_NODE && !markup.empty() && markup[0] == ' ') markup.erase(0, 1);
  return declaration + markup;
}

}  // namespace platform::xml
