// Selection by identity path against the engine's own XPath: on generated documents the child
// index must return exactly the node that XPath returns first in document order.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "feedprobe/xml/child_path.h"
#include "feedprobe/xml/performance_monitor.h"

namespace feedprobe {
namespace {

// The element name "and" is included because a step of that name falls outside the grammar (see
// OutsideTheGrammarGoesToXPath), and such paths must still select what XPath selects.
const std::vector<std::string> kElements = {"object", "counter", "x", "and"};
const std::vector<std::string> kAttributes = {"name", "class", "tag"};
// The values include both quote kinds, backslashes, an empty string, spaces, the path's own
// delimiters, non-ASCII UTF-8, "$quot;", the joining word and a whole predicate. Each is something
// a path parser must not split on or misread.
const std::vector<std::string> kValues = {
    "a", "b", "O'Brien", "\"x\"", "a'b\"c", "C:\\temp\\x", "\\\\", "", "a b", "a]b/c)",
    "Gr\xC3\xB6\xC3\x9F" "e", "$quot;", " and ", "@name='a'"};

// Escapes only what a double-quoted attribute value in Document needs. The single quote and '>'
// are legal there as they are.
std::string Escaped(const std::string& value) {
  std::string text;
  for (char c : value) {
    switch (c) {
      case '"': text += "&quot;"; break;
      case '&': text += "&amp;"; break;
      case '<': text += "&lt;"; break;
      default: text += c;
    }
  }
  return text;
}

// Every choice comes from one mt19937 seeded once per document, so a failing seed reproduces both
// its document and its queries.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    // The items must not be empty: for an empty vector, size() - 1 would wrap around.
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(random_)];
  }
  // Draws 0..99, so Chance(5) is true for the draws 0..4.
  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }

  // Random trees with repeated names, extra and reordered attributes, attributes with a
  // namespace prefix and elements in a default namespace (which unprefixed steps never match).
  std::string Document() {
    std::string text = "<PerformanceMonitor xmlns:p=\"urn:p\">";
    Children(text, 0);
    return text + "</PerformanceMonitor>";
  }

  // Random queries in and around the identity path grammar.
  std::string Query() {
    // One query in ten starts at an element name other than the root, so it selects nothing and
    // both sides must return the null node.
    std::string query = Chance(90) ? "/PerformanceMonitor" : "/" + Pick(kElements);
    int depth = std::uniform_int_distribution<int>(0, 3)(random_);
    for (int i = 0; i < depth; ++i) {
      query += "/" + Pick(kElements);
      int tests = std::uniform_int_distribution<int>(0, 3)(random_);
      for (int t = 0; t < tests; ++t) {
        query += t == 0 ? "[" : " and ";
        const std::string& value = Pick(kValues);
        // A value that holds a double quote is wrapped in single quotes. "a'b\"c" holds both
        // kinds, so its literal is not well formed, and both sides are still compared on it.
        char quote = value.find('"') != std::string::npos ? '\'' : '"';
        std::string test = "@" + Pick(kAttributes) + "=" + quote + value + quote;
        // Seven tests in ten are parenthesized, as BuildPredicate writes them. The rest use the
        // bare form, which the grammar also accepts.
        query += Chance(70) ? "(" + test + ")" : test;
      }
      if (tests > 0) query += "]";
    }
    // A trailing slash, or a space inserted in the middle, makes near misses of the grammar.
    if (Chance(5)) query += "/";
    if (Chance(5)) query.insert(query.size() / 2, " ");
    return query;
  }

 private:
  void Children(std::string& text, int depth) {
    // Elements at depth 3 get no children, so there are at most three levels under the root,
    // holding up to 4 + 16 + 64 = 84 elements.
    int count = depth >= 3 ? 0 : std::uniform_int_distribution<int>(0, 4)(random_);
    for (int i = 0; i < count; ++i) {
      std::string element = Pick(kElements);
      text += "<" + element;
      // A default namespace puts this element, and the descendants that do not reset it, out of
      // reach of every unprefixed step.
      if (Chance(5)) text += " xmlns=\"urn:d\"";
      std::vector<std::string> names = kAttributes;
      // Shuffling varies the attribute order, so a matcher that expects name before class would
      // fail.
      std::shuffle(names.begin(), names.end(), random_);
      for (const std::string& name : names) {
        if (Chance(60)) text += " " + name + "=\"" + Escaped(Pick(kValues)) + "\"";
      }
      // A prefixed p:name must not satisfy a test on name.
      if (Chance(10)) text += " p:name=\"" + Escaped(Pick(kValues)) + "\"";
      text += ">";
      Children(text, depth + 1);
      text += "</" + element + ">";
    }
  }

  std::mt19937 random_;
};

// Every query on the matcher and on XPath; returns how many the matcher answered itself.
int CompareAll(const XmlDocument& document, const std::vector<std::string>& queries) {
  XmlNode root = document.DocumentElement();
  // The same queries parsed once, as the data pass keeps the active identifiers.
  ParsedPaths parsed(queries);
  int indexed = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    const std::string& query = queries[i];
    if (IsIndexedPath(query)) ++indexed;
    // XPath's first match in document order is the reference that both matchers are checked
    // against.
    XmlNode expected = root.SelectSingleNode(query);
    XmlNode actual = SelectNodeByPath(query, root);
    EXPECT_TRUE(actual == expected) << query << "\n" << document.Xml();
    EXPECT_TRUE(parsed.Select(i, root) == expected) << "parsed once: " << query;
  }
  return indexed;
}

TEST(IdentityPathSelection, MatchesXPathOnGeneratedDocuments) {
  int indexed = 0;
  // Sixty fixed seeds give the same documents on every run with the same standard library.
  for (unsigned seed = 1; seed <= 60; ++seed) {
    Generator generator(seed);
    XmlDocument document;
    std::string text = generator.Document();
    ASSERT_TRUE(document.LoadXml(text)) << text;
    std::vector<std::string> queries;
    // The identity path of each element is a query the grammar must cover. These make up most of
    // the indexed count.
    for (const XmlNode& element : document.AsNode().GetElementsByTagName("*")) {
      queries.push_back(GetNodePaths(element).identity);
    }
    // Forty random queries per document add paths inside and around the grammar.
    for (int i = 0; i < 40; ++i) queries.push_back(generator.Query());
    indexed += CompareAll(document, queries);

    // Changes through handles: the index must follow them.
    std::vector<XmlNode> elements = document.AsNode().GetElementsByTagName("*");
    // The queries are not rebuilt, so after each change an identity path may select another node
    // or none, and both sides must still agree.
    for (size_t i = 1; i < elements.size(); i += 3) {
      XmlNode(elements[i]).SetAttribute(generator.Pick(kAttributes), generator.Pick(kValues));
      if (i % 2 == 0) XmlNode(elements[i]).RemoveAttribute(generator.Pick(kAttributes));
      CompareAll(document, queries);
    }
    if (elements.size() > 2) {
      // Moves an element under elements[1]. When the last element is already its child,
      // elements[2] is moved instead, so the move always changes a child list.
      elements[1].AppendChild(elements.back().Parent() == elements[1] ? elements[2]
                                                                       : elements.back());
      // A new counter named "a" can match queries that matched nothing before. Setting a name
      // through the attribute node checks changes made that way too.
      XmlNode added = document.CreateElement("counter");
      added.SetAttribute("name", "a");
      elements[0].AppendChild(added);
      if (XmlNode name = elements[0].GetAttributeNode("name")) name.SetValue("b");
      CompareAll(document, queries);
    }
  }
  // Across the 60 seeds, more than 1000 queries must have gone to the child index, so the checks
  // above did not pass only because XPath answered both sides.
  EXPECT_GT(indexed, 1000);  // the grammar covers identity paths, so the matcher did the work
}

TEST(IdentityPathSelection, OutsideTheGrammarGoesToXPath) {
  // Each of these leaves the grammar: a descendant axis, a wildcard, a position, spaces around
  // '=', a prefix, a relative path, a step named and, two predicates, a control character in a
  // literal, and the bare root.
  for (const char* query : {"//counter", "/PerformanceMonitor/*", "/PerformanceMonitor/x[1]",
                            "/PerformanceMonitor/x[@name = 'a']", "/p:x", "PerformanceMonitor",
                            "/PerformanceMonitor/and", "/PerformanceMonitor/x[@name=\"a\"][@tag=\"b\"]",
                            "/PerformanceMonitor/x[@name=\"\x01\"]", "/"}) {
    EXPECT_FALSE(IsIndexedPath(query)) << query;
  }
  // Parenthesized and bare tests can be mixed in one predicate, and either quote kind is accepted.
  EXPECT_TRUE(IsIndexedPath("/PerformanceMonitor/x[(@name=\"a\") and @class='b']"));
  ParsedPaths parsed({"/PerformanceMonitor", "//counter"});
  // Index 0 is parsed and index 1 goes to XPath; a null context selects nothing in either case.
  EXPECT_FALSE(parsed.Select(0, XmlNode()));
  EXPECT_FALSE(parsed.Select(1, XmlNode()));
}

}  // namespace
}  // namespace feedprobe
