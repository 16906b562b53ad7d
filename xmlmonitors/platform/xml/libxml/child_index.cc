/*
 * Helpers that compare libxml2 attribute names and values the way an unprefixed XPath name test
 * does, so an element can be checked against one attribute-value test.
 */
#include "platform/xml/libxml/child_index.h"

#include <cstring>

#include "platform/xml/libxml/xml_chars.h"

namespace platform::xml::detail {

bool NameIs(const xmlChar* name, std::string_view text) {
  if (name == nullptr) return false;
  size_t length = std::strlen(reinterpret_cast<const char*>(name));
  return std::string_view(reinterpret_cast<const char*>(name), length) == text;
}

bool AttributeNamed(xmlAttrPtr attribute, std::string_view name) {
  // An attribute in a namespace without a prefix still counts; only a prefixed attribute is
  // rejected.
  return (attribute->ns == nullptr || attribute->ns->prefix == nullptr) &&
         NameIs(attribute->name, name);
}

std::string_view AttributeText(xmlAttrPtr attribute, std::string* owned) {
  xmlNodePtr first = attribute->children;
  if (first == nullptr) return std::string_view();
  // A lone text child is viewed in place without copying; any other content is gathered by
  // xmlNodeGetContent.
  if (first->next == nullptr && first->type == XML_TEXT_NODE) {
    const char* text = reinterpret_cast<const char*>(first->content);
    return text != nullptr ? std::string_view(text) : std::string_view();
  }
  *owned = Take(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute)));
  // The returned view points into *owned, so it stays valid only while the caller's string lives.
  return *owned;
}

bool PassesTest(xmlNodePtr element, const XmlAttributeTest& test) {
  for (xmlAttrPtr attribute = element->properties; attribute != nullptr;
       attribute = attribute->next) {
    if (!AttributeNamed(attribute, test.name)) continue;
    // Declared per attribute so the compared view outlives the comparison; a null element yields
    // false without matching.
    std::string owned;
    if (AttributeText(attribute, &owned) == test.value) return true;
  }
  return false;
}

}  // namespace platform::xml::detail
