// Conversions between libxml2's xmlChar texts and std::string.
#pragma once

#include <libxml/xmlstring.h>
#include <libxml/globals.h>

#include <string>

namespace platform::xml {

inline const xmlChar* Chars(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

inline std::string ToString(const xmlChar* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Takes over a string that libxml2 allocated.
inline std::string Take(xmlChar* text) {
  std::string result = ToString(text);
  xmlFree(text);
  return result;
}

inline std::string WithoutTrailingBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace platform::xml
