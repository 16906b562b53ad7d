// A small reader for the XML texts the plug-in hands to the host (the host tool has no XML
// library): elements with their attributes, text and child elements. It trusts its input to
// be well-formed and stops quietly where it is not.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fphost {

// Replaces the predefined and numeric character references of a text or attribute value.
std::string XmlUnescape(const std::string& text);

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // the element's own character data, unescaped
  std::vector<XmlElement> children;

  // The attribute's value, "" when the element has none of that name.
  std::string Attribute(const std::string& attribute) const;
  // The first child element of that name; null when there is none.
  const XmlElement* Child(const std::string& child) const;
};

// The document element of an XML text; an element without name when there is none.
XmlElement ParseXml(const std::string& xml);

}  // namespace fphost
