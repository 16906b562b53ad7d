/*
 * Parses an XML text into an XmlElement tree with a hand-written cursor scanner. ParseXml runs a
 * Scanner whose at_ is shared by all of its steps. Document skips declarations, comments and
 * DOCTYPE up to the first element. Element reads the tag name and quoted attributes, and Content
 * then gathers unescaped text and CDATA and recurses into child elements until a closing tag. Only
 * the first element is read; anything after it is ignored.
 */
#include "xml_scan.h"

#include <cstdlib>

#include "platform/support/utf8.h"

namespace fphost {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A name therefore ends at whitespace, '=', '>' or '/'; quotes and '<' count as name characters.
bool IsNameChar(char c) { return !IsSpace(c) && c != '=' && c != '>' && c != '/'; }

class Scanner {
 public:
  explicit Scanner(const std::string& xml) : xml_(xml) {}

  XmlElement Document() {
    XmlElement root;
    while (SkipToTag()) {
      if (SkipMarkup()) continue;
      // Only the first real element is parsed; the loop stops after it.
      Element(root);
      break;
    }
    return root;
  }

 private:
  // Moves to the next '<'; false at the end.
  bool SkipToTag() {
    at_ = xml_.find('<', at_);
    return at_ != std::string::npos;
  }

  // Skips a declaration, processing instruction or comment at the position.
  bool SkipMarkup() {
    for (const auto& [open, close] : {std::pair<const char*, const char*>{"<?", "?>"},
                                      {"<!--", "-->"},
                                      {"<!DOCTYPE", ">"}}) {
      if (xml_.compare(at_, std::char_traits<char>::length(open), open) != 0) continue;
      size_t end = xml_.find(close, at_);
      // Unterminated markup moves the cursor to the end.
      at_ = end == std::string::npos ? xml_.size() : end + std::char_traits<char>::length(close);
      return true;
    }
    return false;
  }

  // Reads the element that starts at the position into element.
  void Element(XmlElement& element) {
    // Example: <a x="1" y='&lt;'/> gives the name "a", x = "1" and y = "<", then ends as an empty
    // element.
    size_t i = at_ + 1;
    while (i < xml_.size() && IsNameChar(xml_[i])) ++i;
    element.name = xml_.substr(at_ + 1, i - at_ - 1);
    while (i < xml_.size() && xml_[i] != '>' && xml_[i] != '/') {
      if (!IsNameChar(xml_[i])) {
        ++i;
        continue;
      }
      size_t name_start = i;
      while (i < xml_.size() && IsNameChar(xml_[i])) ++i;
      std::string name = xml_.substr(name_start, i - name_start);
      while (i < xml_.size() && (IsSpace(xml_[i]) || xml_[i] == '=')) ++i;
      // A value without quotes is dropped; its characters are then read as another attribute name.
      if (i >= xml_.size() || (xml_[i] != '"' && xml_[i] != '\'')) continue;
      // The closing quote must match the opening one, so the other kind may appear inside the
      // value.
      size_t end = xml_.find(xml_[i], i + 1);
      if (end == std::string::npos) end = xml_.size();
      // A repeated attribute keeps its last value.
      element.attributes[name] = XmlUnescape(xml_.substr(i + 1, end - i - 1));
      i = end + 1;
    }
    if (i < xml_.size() && xml_[i] == '/') {  // an empty element
      at_ = xml_.find('>', i);
      at_ = at_ == std::string::npos ? xml_.size() : at_ + 1;
      return;
    }
    at_ = i + 1;
    Content(element);
  }

  // Text before, between and after child elements is concatenated into the one text string.
  void Content(XmlElement& element) {
    while (at_ < xml_.size()) {
      size_t tag = xml_.find('<', at_);
      if (tag == std::string::npos) tag = xml_.size();
      element.text += XmlUnescape(xml_.substr(at_, tag - at_));
      at_ = tag;
      if (at_ >= xml_.size()) return;
      if (xml_.compare(at_, 9, "<![CDATA[") == 0) {
        size_t end = xml_.find("]]>", at_);
        if (end == std::string::npos) end = xml_.size();
        // CDATA is taken verbatim, without unescaping.
        element.text += xml_.substr(at_ + 9, end - at_ - 9);
        // Without "]]>" the cursor passes the end, which ends the loop.
        at_ = end + 3;
      } else if (xml_.compare(at_, 2, "</") == 0) {
        // The closing tag's name is not compared with the element's name.
        size_t end = xml_.find('>', at_);
        at_ = end == std::string::npos ? xml_.size() : end + 1;
        return;
      } else if (!SkipMarkup()) {
        element.children.emplace_back();
        Element(element.children.back());
      }
    }
  }

  const std::string& xml_;
  size_t at_ = 0;
};

}  // namespace

std::string XmlUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An '&' with no ';' later in the text is copied literally.
    size_t end = text[i] == '&' ? text.find(';', i) : std::string::npos;
    if (end == std::string::npos) {
      out += text[i];
      continue;
    }
    std::string entity = text.substr(i + 1, end - i - 1);
    if (entity == "lt") out += '<';
    else if (entity == "gt") out += '>';
    else if (entity == "amp") out += '&';
    else if (entity == "quot") out += '"';
    else if (entity == "apos") out += '\'';
    else if (entity.size() > 1 && entity[0] == '#') {
      bool hex = entity[1] == 'x' || entity[1] == 'X';
      unsigned long code = std::strtoul(entity.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
      // Code points above 0x10FFFF become U+FFFD.
      platform::AppendUtf8(out, code > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(code));
    } else {
      // Unknown entities are kept verbatim, '&' and ';' included.
      out += text.substr(i, end - i + 1);
    }
    // The loop's increment then steps past the ';'. Example: "a&amp;b&#x41;" gives "a&bA".
    i = end;
  }
  return out;
}

std::string XmlElement::Attribute(const std::string& attribute) const {
  auto found = attributes.find(attribute);
  return found == attributes.end() ? std::string() : found->second;
}

const XmlElement* XmlElement::Child(const std::string& child) const {
  // Only the first match is returned; later children of the same name are skipped.
  for (const XmlElement& element : children)
    if (element.name == child) return &element;
  return nullptr;
}

XmlElement ParseXml(const std::string& xml) { return Scanner(xml).Document(); }

}  // namespace fphost
