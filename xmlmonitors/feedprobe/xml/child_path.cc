/*
 * Parses a narrow XPath subset, absolute child steps such as /a/b[@k='v' and (@n="w")], into
 * fixed-capacity arrays of string views and hands them to the XML node's child-path selection.
 * ParsedPaths parses a list of paths once and keeps each step and test as an offset and length
 * into its own copy of the text. Each Select call then rebuilds a ChildPath in a thread-local
 * buffer. A path that fails to parse keeps zero steps and is given to the full XPath engine
 * instead.
 */
#include "feedprobe/xml/child_path.h"

#include <span>

namespace feedprobe {
namespace {

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// An ASCII name that XPath reads as a name test wherever it stands; the operator names are
// left to the engine.
bool ReadName(std::string_view path, size_t& at, std::string_view& name) {
  size_t start = at;
  if (at >= path.size() || !IsNameStart(path[at])) return false;
  while (at < path.size() && IsNameChar(path[at])) ++at;
  name = path.substr(start, at - start);
  // The cursor has already moved past a rejected operator name, but callers stop on false.
  return name != "and" && name != "or" && name != "div" && name != "mod";
}

// XPath accepts in a literal the characters of XML: valid UTF-8, no control characters but
// tab and line breaks, no U+FFFE or U+FFFF.
bool IsXmlText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return false;
      ++i;
      continue;
    }
    // Lead bytes 0x80 to 0xC1 (continuation bytes and overlong two-byte starts) get length 0 and
    // fail. Leads above 0xF4 fail on the next line.
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || byte > 0xF4 || i + length > text.size()) return false;
    // The mask keeps the lead byte's payload bits. For C3 A9 it gives 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9.
    uint32_t code = byte & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, values past U+10FFFF, UTF-16 surrogates and the
    // two noncharacters.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
      return false;
    i += length;
  }
  return true;
}

// "@name=" and a quoted literal.
bool ReadTest(std::string_view path, size_t& at, platform::xml::XmlAttributeTest& test) {
  if (at >= path.size() || path[at] != '@') return false;
  ++at;
  if (!ReadName(path, at, test.name)) return false;
  // Requires both the '=' and one more character, so reading the quote at ++at stays in range.
  if (at + 1 >= path.size() || path[at] != '=') return false;
  char quote = path[++at];
  if (quote != '"' && quote != '\'') return false;
  // Literals have no escapes: the value ends at the next matching quote, so it can hold the other
  // quote character but never its own.
  size_t end = path.find(quote, ++at);
  if (end == std::string_view::npos) return false;
  test.value = path.substr(at, end - at);
  at = end + 1;
  return IsXmlText(test.value);
}

}  // namespace

// Appends to parsed's counters, so it expects a freshly constructed ChildPath. The stored views
// point into path, which must outlive parsed.
bool ParseChildPath(std::string_view path, ChildPath& parsed) {
  size_t at = 0;
  if (path.empty()) return false;
  while (at < path.size()) {
    // Every step must start with '/', and running out of step slots fails instead of overflowing.
    // For example, "/a/" fails because no name follows the last slash.
    if (path[at] != '/' || parsed.step_count == parsed.steps.size()) return false;
    ++at;
    platform::xml::XmlPathStep& step = parsed.steps[parsed.step_count++];
    if (!ReadName(path, at, step.element)) return false;
    size_t first_test = parsed.test_count;
    if (at < path.size() && path[at] == '[') {
      ++at;
      for (;;) {
        if (parsed.test_count == parsed.tests.size()) return false;
        bool parenthesised = at < path.size() && path[at] == '(';
        if (parenthesised) ++at;
        if (!ReadTest(path, at, parsed.tests[parsed.test_count++])) return false;
        if (parenthesised) {
          if (at >= path.size() || path[at] != ')') return false;
          ++at;
        }
        // Tests join only by exactly " and " with single spaces. Any other whitespace fails the
        // parse.
        if (path.substr(at, 5) == " and ") {
          at += 5;
          continue;
        }
        if (at >= path.size() || path[at] != ']') return false;
        ++at;
        break;
      }
    }
    // A step's tests sit contiguously in parsed.tests, so one span from first_test covers them. A
    // step without brackets gets an empty span.
    step.tests = std::span<const platform::xml::XmlAttributeTest>(
        parsed.tests.data() + first_test, parsed.test_count - first_test);
  }
  return true;
}

platform::xml::XmlNode SelectChildPath(const ChildPath& parsed,
                                       const platform::xml::XmlNode& context) {
  return context.SelectChildPath(
      std::span<const platform::xml::XmlPathStep>(parsed.steps.data(), parsed.step_count));
}

ParsedPaths::ParsedPaths(std::vector<std::string> paths) : paths_(std::move(paths)) {
  layouts_.reserve(paths_.size());
  for (const std::string& path : paths_) {
    // Fields are first step, step count and first test. The step count stays 0 when parsing fails,
    // which Select reads as a fallback to full XPath.
    Layout layout{static_cast<uint32_t>(steps_.size()), 0, static_cast<uint32_t>(tests_.size())};
    ChildPath parsed;
    if (ParseChildPath(path, parsed)) {
      // The views from ParseChildPath point into path, so subtracting its data pointer gives their
      // position. Offsets, unlike views, stay valid if the strings move.
      auto part = [&path](std::string_view text) {
        return Part{static_cast<uint32_t>(text.data() - path.data()),
                    static_cast<uint32_t>(text.size())};
      };
      layout.step_count = static_cast<uint32_t>(parsed.step_count);
      for (size_t s = 0; s < parsed.step_count; ++s) {
        const platform::xml::XmlPathStep& step = parsed.steps[s];
        steps_.push_back(Step{part(step.element), static_cast<uint32_t>(step.tests.size())});
        for (const platform::xml::XmlAttributeTest& test : step.tests) {
          tests_.push_back(Test{part(test.name), part(test.value)});
        }
      }
    }
    layouts_.push_back(layout);
  }
}

platform::xml::XmlNode ParsedPaths::Select(size_t i, const platform::xml::XmlNode& context) const {
  if (!context) return platform::xml::XmlNode();
  const std::string& path = paths_[i];
  const Layout& layout = layouts_[i];
  if (layout.step_count == 0) return context.SelectSingleNode(path);
  auto text = [&path](const Part& part) {
    return std::string_view(path).substr(part.offset, part.length);
  };
  // The steps are put together again in place of a ChildPath per call (its arrays are large).
  thread_local ChildPath parsed;
  // Only the counts are reset. Slots beyond them keep views from earlier calls but are outside the
  // spans passed on.
  parsed.step_count = layout.step_count;
  parsed.test_count = 0;
  // Tests of consecutive steps were pushed in order, so one running index walks tests_ across all
  // steps of this path.
  size_t test = layout.first_test;
  for (size_t s = 0; s < layout.step_count; ++s) {
    const Step& step = steps_[layout.first_step + s];
    size_t first = parsed.test_count;
    for (size_t t = 0; t < step.test_count; ++t, ++test) {
      parsed.tests[parsed.test_count++] = {text(tests_[test].name), text(tests_[test].value)};
    }
    parsed.steps[s].element = text(step.element);
    parsed.steps[s].tests = std::span<const platform::xml::XmlAttributeTest>(
        parsed.tests.data() + first, step.test_count);
  }
  return SelectChildPath(parsed, context);
}

}  // namespace feedprobe
