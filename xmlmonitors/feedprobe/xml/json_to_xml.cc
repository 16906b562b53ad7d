#include "feedprobe/xml/json_to_xml.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <string>
#include <vector>

#include "feedprobe/xml/converter_support.h"

namespace feedprobe {
namespace {

using platform::xml::XmlParseError;
using platform::xml::XmlTreeBuilder;

// Numbers as their text, no recursion (the depth bound is ours), UTF-8 checked.
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseValidateEncodingFlag;

// Turns the parser's events into elements; stops the parse (returns false) at the first
// text it cannot take or at a bound.
class JsonEvents : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonEvents> {
 public:
  explicit JsonEvents(XmlTreeBuilder& builder) : builder_(builder) {}

  bool Null() { return Leaf("null", {}); }
  bool Bool(bool value) { return Leaf("boolean", value ? "true" : "false"); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return Leaf("number", std::string_view(text, length));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    std::string_view value(text, length);
    if (!Clean(value, text_buffer_)) return false;
    return Leaf("string", value);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    std::string_view key(text, length);
    if (!Clean(key, key_buffer_)) return false;
    // The key may point into the parser's buffer, which the value's parse reuses.
    if (key.data() != key_buffer_.data()) key_buffer_.assign(key);
    return true;
  }
  bool StartObject() { return Open("map"); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open("array"); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  // Why the events stopped the parse; empty when the parser itself refused the text.
  const std::string& refusal() const { return refusal_; }

 private:
  // Keeps a text that XML can hold as it is, replaces what it cannot, refuses a lone surrogate.
  bool Clean(std::string_view& text, std::string& buffer) {
    if (text.size() > kMaxConvertedText) return Refuse("a string is longer than 10000000 bytes");
    switch (CheckXmlText(text)) {
      case TextCheck::kClean: return true;
      case TextCheck::kLoneSurrogate: return Refuse("a \\u escape is half of a surrogate pair");
      case TextCheck::kNeedsReplacement:
        ReplaceNonXmlCharacters(text, buffer);
        text = buffer;
        return true;
    }
    return true;
  }

  bool Start(const char* element) {
    if (++values_ > kMaxConvertedValues) return Refuse("the document has more than 10000000 values");
    builder_.StartElement(element);
    if (!in_map_.empty() && in_map_.back()) builder_.AddAttribute("key", key_buffer_);
    return true;
  }

  bool Leaf(const char* element, std::string_view text) {
    if (!Start(element)) return false;
    builder_.AddText(text);
    builder_.EndElement();
    return true;
  }

  bool Open(const char* element) {
    if (in_map_.size() >= static_cast<size_t>(kMaxConvertedDepth))
      return Refuse("values are nested more than 256 deep");
    if (!Start(element)) return false;
    in_map_.push_back(element[0] == 'm');
    return true;
  }

  bool Close() {
    in_map_.pop_back();
    builder_.EndElement();
    return true;
  }

  bool Refuse(const char* why) {
    refusal_ = why;
    return false;
  }

  XmlTreeBuilder& builder_;
  std::vector<bool> in_map_;  // per open container: a map (members have keys) or an array
  std::string key_buffer_;    // the key of the next member
  std::string text_buffer_;
  std::string refusal_;
  size_t values_ = 0;
};

class JsonConverter final : public platform::xml::XmlConverter {
 public:
  std::string_view ElementNamespace() const override { return kJsonVocabularyNamespace; }

  bool Convert(std::string_view bytes, XmlTreeBuilder& builder,
               XmlParseError& error) const override {
    size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // a byte order mark
    rapidjson::MemoryStream stream(bytes.data() + start, bytes.size() - start);
    rapidjson::Reader reader;
    JsonEvents events(builder);
    rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, events);
    if (!result.IsError()) return true;
    std::string why = events.refusal().empty()
                          ? rapidjson::GetParseError_En(result.Code())
                          : events.refusal();
    // The parser's message ends with a full stop; ours goes on with the place.
    if (!why.empty() && why.back() == '.') why.pop_back();
    error = ConversionError("JSON", bytes, start + result.Offset(), why);
    return false;
  }
};

}  // namespace

const platform::xml::XmlConverter& JsonToXml() {
  static const JsonConverter converter;
  return converter;
}

}  // namespace feedprobe
