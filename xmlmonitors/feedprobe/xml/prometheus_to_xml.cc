/*
 * Converts the Prometheus text exposition format, including OpenMetrics parts such as "# EOF" and
 * the gaugehistogram, stateset and info types, into an XML tree built through XmlTreeBuilder. The
 * tree is a "metrics" element holding "family" elements (name, type, help, unit), each holding
 * "sample" elements with name, value, an optional timestamp and "label" children. PrometheusParser
 * reads line by line: HELP, TYPE and UNIT comments fill a pending family, which opens at the first
 * sample it owns or is written out empty. A sample no family owns opens an untyped family named
 * after itself. The first refusal stops the parse and is turned into an XmlParseError carrying its
 * byte offset.
 */
#include "feedprobe/xml/prometheus_to_xml.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "feedprobe/xml/converter_support.h"

namespace feedprobe {
namespace {

using platform::xml::XmlParseError;
using platform::xml::XmlTreeBuilder;

// The only TYPE values accepted. The matched entry is stored as a view, and these literals outlive
// every line.
constexpr std::array<std::string_view, 9> kTypes = {
    "counter", "gauge",         "histogram", "summary", "untyped",
    "unknown", "gaugehistogram", "stateset",  "info"};

// The sample names a declared family owns besides its own name.
bool IsFamilySuffix(std::string_view type, std::string_view suffix) {
  // For example, a family "rq" typed histogram owns "rq_bucket", "rq_sum", "rq_count" and
  // "rq_created"; gauge, untyped, unknown and stateset own only their own name.
  if (type == "histogram") {
    return suffix == "_bucket" || suffix == "_sum" || suffix == "_count" || suffix == "_created";
  }
  if (type == "summary") return suffix == "_sum" || suffix == "_count" || suffix == "_created";
  if (type == "gaugehistogram") return suffix == "_bucket" || suffix == "_gsum" || suffix == "_gcount";
  if (type == "counter") return suffix == "_total" || suffix == "_created";
  if (type == "info") return suffix == "_info";
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII only, with '_' counted as a letter, so names with other characters are refused.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// `lower` must already be lowercase; only ASCII capitals in `text` are folded.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// A float as the format writes it: optional sign, then digits with an optional fraction and
// exponent, or Inf, Infinity, NaN in any letter case.
bool IsNumber(std::string_view text) {
  // One sign is allowed before either form, so "+Inf" and "-nan" pass.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (EqualsIgnoringCase(text, "inf") || EqualsIgnoringCase(text, "infinity") ||
      EqualsIgnoringCase(text, "nan")) {
    return true;
  }
  // digits counts integer and fraction digits together, so ".5" and "5." pass and "." alone fails.
  size_t i = 0, digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  // An exponent needs at least one digit: "1e" and "1e+" fail, "1e+3" passes.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == exponent) return false;
  }
  // Anything left over fails, e.g. "1x" or "1.2.3".
  return i == text.size();
}

// A failure at an offset of the document, carried out of the parse.
struct Refusal {
  size_t offset;
  const char* why;
};

// Used once per input: it writes straight into the builder while it reads, and keeps the family
// state between lines.
class PrometheusParser {
 public:
  PrometheusParser(std::string_view bytes, XmlTreeBuilder& builder)
      : bytes_(bytes), builder_(builder) {}

  // Nothing or the first refusal.
  const Refusal* Parse() {
    builder_.StartElement("metrics");
    // A leading UTF-8 byte order mark (3 bytes) is skipped but still counted in offsets.
    size_t at = bytes_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes_.size() && !refusal_) {
      // The last line may lack a newline; it then runs to the end of the input.
      const void* end = std::memchr(bytes_.data() + at, '\n', bytes_.size() - at);
      size_t line_end = end ? static_cast<size_t>(static_cast<const char*>(end) - bytes_.data())
                            : bytes_.size();
      std::string_view line = bytes_.substr(at, line_end - at);
      // CRLF endings lose the carriage return, so it never ends a value or token.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Refuse adds this to a line offset to report a position in the whole input.
      line_start_ = at;
      at = line_end + 1;
      // After "# EOF" the remaining bytes are ignored.
      if (!Line(line)) break;  // # EOF
    }
    // The pointer refers to this parser's member and is valid only while the parser lives.
    if (refusal_) return &*refusal_;
    // A family described after the last sample is still written, empty, before the root closes.
    FlushPending();
    CloseFamily();
    builder_.EndElement();
    return nullptr;
  }

 private:
  // The value is kept as an offset and length into label_values_ because that string grows as
  // values are appended, which would invalidate views.
  struct Label {
    std::string_view name;
    size_t value_start;  // in label_values_
    size_t value_length;
  };

  // False at the end of the document (# EOF).
  bool Line(std::string_view line) {
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    // A line of blanks only is skipped.
    if (first == line.size()) return true;
    if (line[first] == '#') return Comment(line, first);
    Sample(line, first);
    return true;
  }

  // "# HELP name text", "# TYPE name type", "# UNIT name unit", "# EOF"; any other comment
  // is skipped.
  bool Comment(std::string_view line, size_t at) {
    ++at;
    SkipBlanks(line, at);
    std::string_view keyword = Token(line, at);
    // "# EOF" ends the input only with nothing after it; "# EOF " is an ordinary comment and is
    // skipped.
    if (keyword == "EOF" && at == line.size()) return false;
    if (keyword != "HELP" && keyword != "TYPE" && keyword != "UNIT") return true;
    SkipBlanks(line, at);
    std::string_view name = MetricName(line, at);
    if (name.empty()) return Refuse(at, "a metric name is missing or malformed");
    // The name must end at a blank or the line end: "# HELP a-b x" is refused at '-'.
    if (at < line.size() && !IsBlank(line[at])) return Refuse(at, "a metric name is malformed");
    // Only this one blank is dropped, so "# HELP x  text" keeps a leading blank in its help.
    if (at < line.size()) ++at;  // the one blank before the text belongs to the syntax
    std::string_view rest = line.substr(at);
    // Consecutive HELP, TYPE and UNIT lines for one name add to the same pending family; a new
    // name flushes the previous one as an empty family.
    if (!pending_ || pending_name_ != name) {
      // Offset 0 points at the start of the line.
      if (family_open_ && family_name_ == name)
        return Refuse(0, "a family is described after its samples");
      FlushPending();
      pending_ = true;
      pending_name_.assign(name);
      pending_type_ = "untyped";
      pending_help_.clear();
      pending_unit_.clear();
    }
    // Help text keeps trailing blanks; TYPE and UNIT values are trimmed first.
    if (keyword == "HELP") return Unescape(rest, at, false, pending_help_);
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
    if (keyword == "UNIT") return Unescape(rest, at, false, pending_unit_);
    // Case-sensitive: "Counter" is refused.
    for (std::string_view type : kTypes) {
      if (rest == type) {
        pending_type_ = type;
        return true;
      }
    }
    return Refuse(at, "the type is none of the format's types");
  }

  // name [{labels}] value [timestamp] [# exemplar]
  void Sample(std::string_view line, size_t at) {
    size_t name_at = at;
    std::string_view name = MetricName(line, at);
    if (name.empty()) {
      Refuse(name_at, "a metric name is missing or malformed");
      return;
    }
    labels_.clear();
    label_values_.clear();
    // Records where the blanks begin, so a missing blank before the value is noticed: "up5" is
    // read as one name and refused here.
    size_t before_blanks = at;
    SkipBlanks(line, at);
    if (at < line.size() && line[at] == '{') {
      if (!Labels(line, ++at)) return;
      // Blanks are allowed before '{', but at least one must follow '}'.
      before_blanks = at;
      SkipBlanks(line, at);
    }
    if (at == before_blanks) {
      Refuse(at, "a blank and the value must follow the metric name and labels");
      return;
    }
    size_t value_at = at;
    std::string_view value = Token(line, at);
    if (!IsNumber(value)) {
      Refuse(value_at, "the value is not a number");
      return;
    }
    SkipBlanks(line, at);
    size_t timestamp_at = at;
    std::string_view timestamp;
    // '#' starts an exemplar, which is neither checked nor kept.
    if (at < line.size() && line[at] != '#') {
      timestamp = Token(line, at);
      if (!IsNumber(timestamp)) {
        Refuse(timestamp_at, "the time stamp is not a number");
        return;
      }
      SkipBlanks(line, at);
    }
    // A third token, e.g. "x 1 2 3", is refused at "3".
    if (at < line.size() && line[at] != '#') {
      Refuse(at, "the line goes on after the time stamp");
      return;
    }
    // Counted before the sample is written, so the sample over the limit is the one refused.
    if (++values_ > kMaxConvertedValues) {
      Refuse(name_at, "the document has more than 10000000 samples");
      return;
    }
    // The family is settled before the sample opens, so the sample nests inside it.
    JoinFamily(name);
    builder_.StartElement("sample");
    builder_.AddAttribute("name", name);
    builder_.AddAttribute("value", value);
    if (!timestamp.empty()) builder_.AddAttribute("timestamp", timestamp);
    for (const Label& label : labels_) {
      builder_.StartElement("label");
      builder_.AddAttribute("name", label.name);
      builder_.AddText(std::string_view(label_values_).substr(label.value_start,
                                                              label.value_length));
      builder_.EndElement();
    }
    builder_.EndElement();
  }

  // name="value", ... } with at just after the opening brace.
  bool Labels(std::string_view line, size_t& at) {
    // Accepts "{}" and a trailing comma as in {a="1",}, since '}' is checked again after each
    // comma.
    for (;;) {
      SkipBlanks(line, at);
      if (at < line.size() && line[at] == '}') {
        ++at;
        return true;
      }
      size_t name_at = at;
      std::string_view name = LabelName(line, at);
      if (name.empty()) return Refuse(name_at, "a label name is missing or malformed");
      SkipBlanks(line, at);
      if (at >= line.size() || line[at] != '=') return Refuse(at, "'=' must follow a label name");
      ++at;
      SkipBlanks(line, at);
      if (at >= line.size() || line[at] != '"') return Refuse(at, "a label value must be quoted");
      size_t start = ++at;
      while (at < line.size() && line[at] != '"') at += line[at] == '\\' ? 2 : 1;
      if (at >= line.size()) return Refuse(start, "a label value is not closed");
      std::string_view raw = line.substr(start, at - start);
      ++at;
      size_t value_start = label_values_.size();
      // value_text_ is a reused buffer; its unescaped text is appended to label_values_, which
      // records the offset.
      if (!Unescape(raw, start, true, value_text_)) return false;
      label_values_ += value_text_;
      labels_.push_back(Label{name, value_start, label_values_.size() - value_start});
      SkipBlanks(line, at);
      if (at < line.size() && line[at] == ',') {
        ++at;
      } else if (at >= line.size() || line[at] != '}') {
        return Refuse(at, "',' or '}' must follow a label value");
      }
    }
  }

  // \\ and \n in a help text, and \" too in a label value; other escapes are refused. The
  // result must be UTF-8; characters XML cannot hold become U+FFFD.
  bool Unescape(std::string_view raw, size_t at, bool quoted, std::string& out) {
    // Both checks run on the raw text and report its start offset.
    if (raw.size() > kMaxConvertedText) return Refuse(at, "a text is longer than 10000000 bytes");
    if (!IsValidUtf8(raw)) return Refuse(at, "a text is not UTF-8");
    out.clear();
    size_t from = 0;
    for (size_t slash = raw.find('\\'); slash != std::string_view::npos;
         slash = raw.find('\\', from)) {
      out.append(raw, from, slash - from);
      // A backslash at the very end has no escaped byte: a label value is refused there, and a
      // help text keeps the lone backslash.
      char escaped = slash + 1 < raw.size() ? raw[slash + 1] : '\0';
      if (escaped == '\\') out += '\\';
      else if (escaped == 'n') out += '\n';
      else if (escaped == '"') out += '"';
      else if (quoted) return Refuse(at + slash, "an escape is none of \\\\, \\\" and \\n");
      else out.append(raw, slash, 2);  // a help text keeps an unknown escape as written
      from = slash + 2;
      // Clamped so the final append does not start past the end after a trailing backslash.
      if (from > raw.size()) from = raw.size();
    }
    out.append(raw, from);
    if (CheckXmlText(out) != TextCheck::kClean) {
      // A copy is passed because out is also the destination.
      ReplaceNonXmlCharacters(std::string(out), out);
    }
    return true;
  }

  // Opens the family the sample belongs to, unless it is open already.
  void JoinFamily(std::string_view sample) {
    // For example, after "# TYPE rq histogram", "rq_bucket" opens family rq as a histogram, while
    // "other 1" flushes rq empty and gets its own untyped family.
    if (pending_) {
      if (Owns(pending_name_, pending_type_, sample)) {
        CloseFamily();
        OpenFamily(pending_name_, pending_type_, pending_help_, pending_unit_);
        pending_ = false;
        return;
      }
      FlushPending();
    }
    // Samples of the open family stay in it; otherwise, e.g. "a 1" then "a_total 2", the untyped
    // "a" does not own "_total", so "a_total" opens its own family.
    if (family_open_ && Owns(family_name_, family_type_, sample)) return;
    CloseFamily();
    OpenFamily(sample, "untyped", "", "");
  }

  static bool Owns(std::string_view family, std::string_view type, std::string_view sample) {
    // A bare prefix is not enough: under a counter family "foo", "foobar" leaves a suffix "bar"
    // that is not owned.
    if (!sample.starts_with(family)) return false;
    return sample.size() == family.size() || IsFamilySuffix(type, sample.substr(family.size()));
  }

  void OpenFamily(std::string_view name, std::string_view type, std::string_view help,
                  std::string_view unit) {
    builder_.StartElement("family");
    builder_.AddAttribute("name", name);
    builder_.AddAttribute("type", type);
    // help and unit are always written, empty when not given.
    builder_.AddAttribute("help", help);
    builder_.AddAttribute("unit", unit);
    family_name_.assign(name);
    // Both type sources, kTypes and the "untyped" literal, are static, so this view stays valid.
    family_type_ = type;
    family_open_ = true;
  }

  void CloseFamily() {
    if (!family_open_) return;
    builder_.EndElement();
    family_open_ = false;
  }

  // A described family without samples still appears, empty.
  void FlushPending() {
    if (!pending_) return;
    CloseFamily();
    OpenFamily(pending_name_, pending_type_, pending_help_, pending_unit_);
    CloseFamily();
    pending_ = false;
  }

  static void SkipBlanks(std::string_view line, size_t& at) {
    while (at < line.size() && IsBlank(line[at])) ++at;
  }

  static std::string_view Token(std::string_view line, size_t& at) {
    size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    return line.substr(start, at - start);
  }

  static std::string_view MetricName(std::string_view line, size_t& at) {
    size_t start = at;
    // A metric name may hold ':' anywhere and digits after the first character; a label name may
    // not hold ':'.
    if (at >= line.size() || !(IsLetter(line[at]) || line[at] == ':')) return {};
    while (at < line.size() && (IsLetter(line[at]) || IsDigit(line[at]) || line[at] == ':')) ++at;
    return line.substr(start, at - start);
  }

  static std::string_view LabelName(std::string_view line, size_t& at) {
    size_t start = at;
    if (at >= line.size() || !IsLetter(line[at])) return {};
    while (at < line.size() && (IsLetter(line[at]) || IsDigit(line[at]))) ++at;
    return line.substr(start, at - start);
  }

  // at: an offset in the current line.
  bool Refuse(size_t at, const char* why) {
    // Only the first refusal is kept. Returning false lets callers write "return Refuse(...)".
    if (!refusal_) refusal_ = Refusal{line_start_ + at, why};
    return false;
  }

  std::string_view bytes_;
  XmlTreeBuilder& builder_;
  size_t line_start_ = 0;
  std::optional<Refusal> refusal_;
  // Counts samples over the whole input, for the kMaxConvertedValues limit.
  size_t values_ = 0;

  // The family that HELP, TYPE and UNIT lines describe, before its first sample.
  bool pending_ = false;
  std::string pending_name_;
  std::string_view pending_type_ = "untyped";
  std::string pending_help_;
  std::string pending_unit_;

  // The family element open in the tree.
  bool family_open_ = false;
  std::string family_name_;
  std::string_view family_type_;

  // The labels of the current sample; values unescaped one after the other, reused per line.
  std::vector<Label> labels_;
  std::string label_values_;
  std::string value_text_;
};

class PrometheusConverter final : public platform::xml::XmlConverter {
 public:
  std::string_view ElementNamespace() const override { return {}; }

  bool Convert(std::string_view bytes, XmlTreeBuilder& builder,
               XmlParseError& error) const override {
    PrometheusParser parser(bytes, builder);
    const Refusal* refusal = parser.Parse();
    if (refusal == nullptr) return true;
    // The offset counts from the first byte of the input, so it points into what the caller
    // passed.
    error = ConversionError("Prometheus text", bytes, refusal->offset, refusal->why);
    return false;
  }
};

}  // namespace

// The converter holds no state; each Convert call makes its own parser, so one static instance
// serves every caller.
const platform::xml::XmlConverter& PrometheusTextToXml() {
  static const PrometheusConverter converter;
  return converter;
}

}  // namespace feedprobe
