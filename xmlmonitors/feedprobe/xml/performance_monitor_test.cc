/*
 * Tests the catalogue functions against one parsed catalogue whose elements are found by a `tag`
 * attribute. A table checks, for each tagged element, the identity path, the parent path, the
 * published display path, whether the identity path selects the element again, and the description
 * for a given lookup. Further tests cover annotating a metric list twice, the attribute helpers
 * and item display names. Each test parses its own documents, so no state passes between tests.
 */
#include "feedprobe/xml/performance_monitor.h"

#include <gtest/gtest.h>

#include "xmlmonitorshared/replace_all.h"

namespace feedprobe {
namespace {

// Elements carry a `tag` attribute only so that the test can find them; paths ignore it.
constexpr char kCatalogue[] = R"(<?xml version="1.0"?>
<PerformanceMonitor>
  <object name="JVM" tag="jvm">
    <counter name="Heap" class="Memory" tag="heap"/>
    <counter name="O'Brien" tag="obrien"/>
    <counter name='"x"' tag="dq"/>
    <counter name="a'b&quot;c" tag="both"/>
    <counter name="a$quot;b" desc="say $quot;hi$quot;" tag="quot"/>
    <counter name="C:\temp\x" tag="backslash"/>
    <counter name="Described" desc="own text" tag="desc"/>
  </object>
  <object name="Other"><counter class="Memory" name="Heap" tag="classfirst"/></object>
  <object class="JVM" tag="classonly"><counter name="Threads" tag="threads"/></object>
  <group tag="bare"><item tag="item"/></group>
</PerformanceMonitor>
)";

// The lookups match elements of this document: "counter" or "object" plus the node's qualifier
// select the first two kinds, a counter's own name ("Heap", "Threads") selects the elements named
// after it, and "/descriptions/special" is an absolute query.
constexpr char kDescriptions[] = R"(<descriptions>
  <counter name="Heap" class="Memory">Heap in use</counter>
  <object>Any component</object>
  <object class="JVM">The JVM class</object>
  <Heap name="Heap" class="Memory">Heap by name lookup</Heap>
  <Threads name="Threads">Thread count $quot;live$quot;</Threads>
  <special>From absolute lookup</special>
</descriptions>)";

// EXPECT rather than ASSERT: a load failure is recorded with the parser's reason, and the document
// is returned anyway so the rest of the test still runs.
XmlDocument Parse(const char* text) {
  XmlDocument document;
  EXPECT_TRUE(document.LoadXml(text)) << document.ParseError().reason;
  return document;
}

// The query quotes the tag with single quotes, so a tag must not hold one. A missing tag records a
// failure and yields an empty node.
XmlNode Tagged(const XmlDocument& document, const std::string& tag) {
  XmlNode node = document.DocumentElement().SelectSingleNode("//*[@tag='" + tag + "']");
  EXPECT_TRUE(node) << tag;
  return node;
}

// One row per element and lookup; "heap" and "obrien" appear more than once to try several lookups
// or show_name settings on the same node.
TEST(PerformanceMonitor, PathsAndDescriptionsTable) {
  XmlDocument catalogue = Parse(kCatalogue);
  XmlDocument descriptions = Parse(kDescriptions);
  // An identity path selects from the document root, whatever node of the document is given.
  XmlNode deep_context = Tagged(catalogue, "item");

  // The identity path of the JVM object; it is the parent path of every counter under it.
  const char* const kJvm = R"(/PerformanceMonitor/object[(@name="JVM")])";
  // For example, "classfirst" shows that predicate terms follow the attributes' document order
  // (class before name), and "both" shows a path that selects nothing, so its "counter" lookup
  // finds no description either.
  struct Case {
    const char* tag;
    const char* identity;  // nullptr: not checked in this row
    const char* online;    // published display path
    const char* parent;
    bool selects_itself;   // the identity path selects the element again
    const char* lookup;    // nullptr: no description check
    bool show_name;
    const char* description;
  } cases[] = {
      {"heap",
       R"(/PerformanceMonitor/object[(@name="JVM")])"
       R"(/counter[(@name="Heap") and (@class="Memory")])",
       "/JVM/Heap", kJvm, true, "counter", false, "Heap in use"},
      {"heap", nullptr, nullptr, nullptr, true, "Heap", false, "Heap by name lookup"},
      {"heap", nullptr, nullptr, nullptr, true, "/descriptions/special", false,
       "From absolute lookup"},
      {"jvm", kJvm, "/JVM", "/PerformanceMonitor", true, "object", false, "Any component"},
      {"classfirst",
       R"(/PerformanceMonitor/object[(@name="Other")])"
       R"(/counter[(@class="Memory") and (@name="Heap")])",
       "/Other/Heap", R"(/PerformanceMonitor/object[(@name="Other")])", true, nullptr, false,
       nullptr},
      {"obrien", R"(/PerformanceMonitor/object[(@name="JVM")]/counter[(@name="O'Brien")])",
       "/JVM/O'Brien", kJvm, true, "counter", false, ""},
      {"obrien", nullptr, nullptr, nullptr, true, "counter", true, "O'Brien"},
      {"dq", R"(/PerformanceMonitor/object[(@name="JVM")]/counter[(@name='"x"')])",
       R"(/JVM/"x")", kJvm, true, nullptr, false, nullptr},
      // Both quotation marks: the path cannot be evaluated, so it selects nothing.
      {"both", R"(/PerformanceMonitor/object[(@name="JVM")]/counter[(@name="a'b"c")])",
       R"(/JVM/a'b"c)", kJvm, false, "counter", false, ""},
      {"classonly", R"(/PerformanceMonitor/object[(@class="JVM")])", "/JVM",
       "/PerformanceMonitor", true, "object", false, "The JVM class"},
      {"threads", R"(/PerformanceMonitor/object[(@class="JVM")]/counter[(@name="Threads")])",
       "/JVM/Threads", R"(/PerformanceMonitor/object[(@class="JVM")])", true, "Threads", false,
       R"(Thread count "live")"},
      {"bare", "/PerformanceMonitor/group", "/group", "/PerformanceMonitor", true, "group", false,
       ""},
      {"item", "/PerformanceMonitor/group/item", "/group/item", "/PerformanceMonitor/group", true,
       nullptr, false, nullptr},
      // desc wins over show-name and the description document.
      {"desc", nullptr, nullptr, nullptr, true, "counter", true, "own text"},
      // "$quot;" stays in paths and becomes a quotation mark in descriptions.
      {"quot", R"(/PerformanceMonitor/object[(@name="JVM")]/counter[(@name="a$quot;b")])",
       "/JVM/a$quot;b", kJvm, true, "counter", false, R"(say "hi")"},
      // XPath literals have no escapes: the backslashes match as they stand.
      {"backslash", R"(/PerformanceMonitor/object[(@name="JVM")]/counter[(@name="C:\temp\x")])",
       R"(/JVM/C:\temp\x)", kJvm, true, nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    // The trace names the tag and the lookup because a tag repeats across rows.
    SCOPED_TRACE(std::string(c.tag) + (c.lookup ? std::string(" lookup ") + c.lookup : ""));
    XmlNode node = Tagged(catalogue, c.tag);
    NodePaths paths = GetNodePaths(node);
    if (c.identity) {
      EXPECT_EQ(paths.identity, c.identity);
    }
    if (c.parent) {
      EXPECT_EQ(paths.parent, c.parent);
    }
    if (c.online) {
      // Cutting kDisplayPathPrefixLength (19) characters turns "/PerformanceMonitor/JVM/Heap" into
      // "/JVM/Heap".
      EXPECT_EQ(BuildNodePath(node, kDisplayPath).substr(kDisplayPathPrefixLength), c.online);
    }
    // The context is the deep <item> element, not the element itself, so a match proves the path
    // is evaluated from the document root.
    XmlNode selected = SelectNodeByPath(paths.identity, deep_context);
    if (c.selects_itself) {
      // Compares node identity, not content: "heap" and "classfirst" have the same attributes but
      // must select different elements.
      EXPECT_TRUE(selected == node) << paths.identity;
    } else {
      EXPECT_FALSE(selected) << paths.identity;
    }
    if (c.lookup) {
      EXPECT_EQ(GetDescription(node, descriptions.DocumentElement(), c.show_name, c.lookup),
                c.description);
    }
  }

  // Without a description document only desc and the name remain.
  EXPECT_EQ(GetDescription(Tagged(catalogue, "heap"), XmlNode(), false, "counter"), "");
  // With show_name the `name` attribute comes before the missing description document.
  EXPECT_EQ(GetDescription(Tagged(catalogue, "heap"), XmlNode(), true, "counter"), "Heap");
  // Without a context node there is no document to search, even for a path that would match.
  EXPECT_FALSE(SelectNodeByPath("/PerformanceMonitor", XmlNode()));
  // The root element has no parent path; the document node gives none of the steps.
  EXPECT_EQ(GetNodePaths(catalogue.DocumentElement()).parent, "");
  // The root element has neither `name` nor `class`, so its single step has no predicate.
  EXPECT_EQ(BuildNodePath(catalogue.DocumentElement(), kIdentityPath), "/PerformanceMonitor");
}

// Counters repeat the same names across objects; each gets the description of its own name and
// qualifier, however many counters asked the same question before it.
TEST(PerformanceMonitor, AnnotateCountersDescribesRepeatedNamesByTheirOwnQualifier) {
  // Ten counters in document order: A holds Heap/Memory, Heap/Other, Threads; B holds Heap/Other,
  // Heap/Memory, Threads with desc, Threads; then a top-level Heap/Memory, a Heap under the object
  // with both name and class, and a Heap under the nested object C.
  XmlDocument list = Parse(R"(<PerformanceMonitor>
    <object name="A"><counter name="Heap" class="Memory"/><counter name="Heap" class="Other"/>
      <counter name="Threads"/></object>
    <object name="B"><counter name="Heap" class="Other"/><counter name="Heap" class="Memory"/>
      <counter name="Threads" desc="own"/><counter name="Threads"/></object>
    <counter name="Heap" class="Memory"/><object name="A" class="JVM"><counter name="Heap"/>
      <object name="C"><counter name="Heap"/></object></object>
  </PerformanceMonitor>)");
  XmlDocument descriptions = Parse(kDescriptions);
  std::string error;
  ASSERT_TRUE(AnnotateCounters(list.DocumentElement(), descriptions.DocumentElement(), false,
                               error))
      << error;
  std::vector<std::string> described;
  // GetElementsByTagName lists the counters in document order, matching the order of the expected
  // descriptions below.
  for (const XmlNode& counter : list.DocumentElement().GetElementsByTagName("counter")) {
    described.push_back(counter.GetAttribute("desc").value_or("(none)"));
    // Every counter's paths are its own, whichever object was annotated before it.
    EXPECT_EQ(counter.GetAttribute("id"), BuildNodePath(counter, kIdentityPath));
    // 19 is kDisplayPathPrefixLength, the length of "/PerformanceMonitor".
    EXPECT_EQ(counter.GetAttribute("OnlinePresentationName"),
              BuildNodePath(counter, kDisplayPath).substr(19));
  }
  // Heap/Memory and name-only Heap counters all find the <Heap> element, which carries
  // name="Heap"; Heap/Other finds nothing, so it is ""; the sixth keeps its own "own"; Threads
  // shows "$quot;" turned into a quotation mark.
  EXPECT_EQ(described, (std::vector<std::string>{"Heap by name lookup", "", "Thread count \"live\"",
                                                 "", "Heap by name lookup", "own",
                                                 "Thread count \"live\"", "Heap by name lookup",
                                                 "Heap by name lookup", "Heap by name lookup"}));
  // Index 8 is the Heap under the object with both name and class: its step carries both terms,
  // keeping it apart from the first object named A.
  EXPECT_EQ(list.DocumentElement().GetElementsByTagName("counter")[8].GetAttribute("id"),
            R"(/PerformanceMonitor/object[(@name="A") and (@class="JVM")]/counter[(@name="Heap")])");
}

// Checks which attributes annotation writes, where they go, and that a second run changes nothing.
TEST(PerformanceMonitor, AnnotateCountersWritesIdDisplayPathAndDescription) {
  XmlDocument list = Parse(R"(<PerformanceMonitor>
    <object name="JVM">
      <counter name="Heap" class="Memory" type="counter" desc="old"/>
      <counter name="Heap" class="Memory" val="3"/>
      <counter class="Threads"/>
    </object></PerformanceMonitor>)");
  XmlDocument descriptions = Parse(kDescriptions);
  std::string error;
  // Counter 0 already has desc="old", and desc wins over the lookup, so its value stays; id and
  // OnlinePresentationName are added after the existing attributes.
  ASSERT_TRUE(AnnotateCounters(list.DocumentElement(), descriptions.DocumentElement(), false,
                               error))
      << error;
  std::vector<XmlNode> counters = list.DocumentElement().GetElementsByTagName("counter");
  ASSERT_EQ(counters.size(), 3u);
  // Counters 0 and 1 have the same name and class, so both get this identifier.
  const std::string heap_id =
      R"(/PerformanceMonitor/object[(@name="JVM")]/counter[(@name="Heap") and (@class="Memory")])";
  // A counter's kind (type) stays in the list for the host and is no part of its identifier.
  EXPECT_EQ(counters[0].Xml(), "<counter name=\"Heap\" class=\"Memory\" type=\"counter\" desc=\"old\" id=\"" +
                                   ReplacedCopy(heap_id.c_str(), "\"", "&quot;") +
                                   "\" OnlinePresentationName=\"/JVM/Heap\"/>");
  // The lookup name is the counter's name: //Heap plus its predicate.
  EXPECT_EQ(counters[1].GetAttribute("desc"), "Heap by name lookup");
  EXPECT_EQ(counters[1].GetAttribute("id"), heap_id);
  // Counter 2 has no name, so its display step falls back to its class.
  EXPECT_EQ(counters[2].GetAttribute("OnlinePresentationName"), "/JVM/Threads");
  // desc is written even when nothing is found, as an empty value.
  EXPECT_EQ(counters[2].GetAttribute("desc"), "");

  // Running again replaces the values in place.
  std::string first = list.Xml();
  // This time the document node is passed instead of its root element; existing attributes are
  // overwritten in place, so the serialisation is unchanged.
  ASSERT_TRUE(AnnotateCounters(list.AsNode(), descriptions.DocumentElement(), false, error));
  EXPECT_EQ(list.Xml(), first);

  // A list holding only whitespace has no counters.
  XmlDocument empty =
      Parse("<?xml version=\"1.0\" ?><PerformanceMonitor>\r\n</PerformanceMonitor>\r\n");
  EXPECT_TRUE(AnnotateCounters(empty.DocumentElement(), XmlNode(), true, error));
  // No root node: the failure carries the text "Performance data could not be loaded".
  EXPECT_FALSE(AnnotateCounters(XmlNode(), XmlNode(), true, error));
  EXPECT_EQ(error, "Performance data could not be loaded");
}

TEST(PerformanceMonitor, AttributeHelpers) {
  XmlDocument document = Parse(R"(<counter a="" b="1" c="2"/>)");
  XmlNode counter = document.DocumentElement();
  XmlDocument factory;
  std::string error;
  // An attribute that is present but empty gives "", not nullopt.
  EXPECT_EQ(GetAttributeValue(counter, "a"), "");  // present although empty
  EXPECT_EQ(GetAttributeValue(counter, "missing"), std::nullopt);
  // Removing an attribute the node lacks still reports true.
  EXPECT_TRUE(RemoveAttribute(counter, "missing"));
  EXPECT_TRUE(RemoveAttribute(counter, "a"));
  EXPECT_TRUE(SetAttribute("b", "x", counter, factory, error));
  EXPECT_TRUE(CreateAttribute("c", "y", counter, factory, error));
  // `a` is gone, while `b` and `c` keep their places after their values are replaced.
  EXPECT_EQ(counter.Xml(), R"(<counter b="x" c="y"/>)");  // replaced in place
  // A name with spaces is not a valid attribute name, so creation fails and the error text is set.
  EXPECT_FALSE(CreateAttribute("not a name", "v", counter, factory, error));
  EXPECT_EQ(error, "Com action failure.");
  // The stale value shows that a missing attribute clears the output and still succeeds.
  std::string value = "stale";
  EXPECT_TRUE(GetAttributeText(counter, "missing", value, error));
  EXPECT_EQ(value, "");
  // An empty node is not an element, so the call fails.
  EXPECT_FALSE(GetAttributeText(XmlNode(), "name", value, error));
}

TEST(PerformanceMonitor, ItemDisplayNameFallsBackToLastStep) {
  XmlDocument document = Parse(R"(<PerformanceMonitor>
    <object name="JVM"><counter name="Heap"/><counter class="C"/><counter name=""/></object>
  </PerformanceMonitor>)");
  XmlNode root = document.DocumentElement();
  // Rows cover a counter with a name, a class-only counter, an empty name, a path selecting
  // nothing, a path without "/" and an empty path.
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {R"(/PerformanceMonitor/object[(@name="JVM")]/counter[(@name="Heap")])", "Heap"},
      {R"(/PerformanceMonitor/object[(@name="JVM")]/counter[(@class="C")])",
       R"(counter[(@class="C")])"},
      {R"(/PerformanceMonitor/object[(@name="JVM")]/counter[(@name="")])",
       R"(counter[(@name="")])"},
      {"/PerformanceMonitor/missing", "missing"},
      {"no slash", "no slash"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetItemDisplayName(root, c.path), c.expected) << c.path;
  // With no root nothing is selected, so the name falls back to the last step.
  EXPECT_EQ(GetItemDisplayName(XmlNode(), "/a/b"), "b");
}

}  // namespace
}  // namespace feedprobe
