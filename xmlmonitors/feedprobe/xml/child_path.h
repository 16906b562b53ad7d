// Identity paths taken apart: the grammar that SelectNodeByPath answers from the child index
// instead of XPath, and a set of paths parsed once for selecting them in every data document.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/dom.h"

namespace feedprobe {

// An identity path taken apart into child steps with attribute equalities; the names and
// values point into the path. Paths deeper or with more tests than these arrays hold go to
// the engine.
struct ChildPath {
  std::array<platform::xml::XmlPathStep, 32> steps;
  std::array<platform::xml::XmlAttributeTest, 64> tests;
  size_t step_count = 0;
  size_t test_count = 0;
};

// The grammar of identity paths: "/" steps, each a name with an optional predicate of
// attribute equalities, each in parentheses or not, joined by " and ". Anything else, even
// what XPath reads the same way, is not taken apart.
bool ParseChildPath(std::string_view path, ChildPath& parsed);

// The node a parsed path selects in the document of context.
platform::xml::XmlNode SelectChildPath(const ChildPath& parsed,
                                       const platform::xml::XmlNode& context);

// Paths parsed once, to be selected in many documents (the sampling thread keeps the active
// identifiers so between passes). Select(i, context) gives exactly what
// SelectNodeByPath(path(i), context) gives. The parts are kept as offsets into the paths.
class ParsedPaths {
 public:
  ParsedPaths() = default;
  explicit ParsedPaths(std::vector<std::string> paths);

  size_t size() const { return paths_.size(); }
  const std::string& path(size_t i) const { return paths_[i]; }
  platform::xml::XmlNode Select(size_t i, const platform::xml::XmlNode& context) const;

 private:
  struct Part {
    uint32_t offset;
    uint32_t length;
  };
  struct Step {
    Part element;
    uint32_t test_count;
  };
  struct Test {
    Part name;
    Part value;
  };
  struct Layout {
    uint32_t first_step;
    uint32_t step_count;  // 0: outside the grammar, selected by XPath
    uint32_t first_test;
  };

  std::vector<std::string> paths_;
  std::vector<Layout> layouts_;
  std::vector<Step> steps_;
  std::vector<Test> tests_;
};

}  // namespace feedprobe
