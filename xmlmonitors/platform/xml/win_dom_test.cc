// The XML engine on MSXML: what only the Windows engine has to get right.
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/xml/dom.h"

namespace platform::xml {
namespace {

TEST(WinXmlEngine, ThreadsWithoutComGetItAndOthersKeepTheirs) {
  // A thread of the host that never initialised COM.
  bool loaded = false;
  std::thread([&] {
    XmlDocument document;
    loaded = document.LoadXml("<a><b/></a>") && document.DocumentElement().SelectSingleNode("b");
  }).join();
  EXPECT_TRUE(loaded);

  // A thread in a single-threaded apartment keeps it.
  HRESULT still_single = E_FAIL;
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    XmlDocument document;
    loaded = document.LoadXml("<a/>");
    still_single = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoUninitialize();
    CoUninitialize();
  }).join();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(still_single, S_FALSE) << "the engine must not change the thread's apartment";
}

// Queries run on MSXML's copy of the tree; each result must come back as the tree's own node.
TEST(WinXmlEngine, QueryResultsAreTheTreesOwnNodes) {
  std::string text = "<r><!-- note --><o>";
  for (int i = 0; i < 300; ++i) text += "<c n='" + std::to_string(i) + "'>t" + std::to_string(i) + "</c>";
  XmlDocument document;
  ASSERT_TRUE(document.LoadXml(text + "</o><?pi data?><o><c n='last'/></o></r>"));
  XmlNode first_object = document.DocumentElement().ChildNodes()[1];
  std::vector<XmlNode> children = first_object.ChildNodes();
  std::vector<XmlNode> selected = document.AsNode().SelectNodes("/r/o[1]/c");
  ASSERT_EQ(selected.size(), children.size());
  for (size_t i = 0; i < children.size(); ++i) EXPECT_TRUE(selected[i] == children[i]) << i;

  // Text, attribute and processing instruction results; a context inside the tree.
  XmlNode counter = children[250];
  EXPECT_TRUE(counter.SelectSingleNode("text()") == counter.FirstChild());
  EXPECT_TRUE(counter.SelectSingleNode("@n") == counter.GetAttributeNode("n"));
  EXPECT_TRUE(counter.SelectSingleNode("../../processing-instruction()") ==
              document.DocumentElement().ChildNodes()[2]);
  XmlNode last = counter.SelectSingleNode("/r/o[2]/c");
  ASSERT_TRUE(last);
  EXPECT_EQ(last.GetAttribute("n"), "last");

  // After a change the copy is made again.
  first_object.AppendChild(last);
  EXPECT_TRUE(document.AsNode().SelectSingleNode("/r/o[1]/c[@n='last']") == last);
  EXPECT_FALSE(document.AsNode().SelectSingleNode("/r/o[2]/c"));
}

// MSXML would fetch what a stylesheet names and Wine's would run extension elements that write
// files: such stylesheets are refused before MSXML sees them, with the reason.
TEST(WinXmlEngine, StylesheetsThatCouldReachOutAreRefused) {
  const std::string start =
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'";
  struct Case {
    std::string stylesheet;
    const char* reason;  // empty: compiles
  } cases[] = {
      {start + "><xsl:template match='/'><r><xsl:copy-of select=\"document('')\"/></r>"
               "</xsl:template></xsl:stylesheet>", ""},
      {start + "><xsl:template match='/'><r><xsl:copy-of select=\"document(concat('ht', "
               "'tp://127.0.0.1/x'))\"/></r></xsl:template></xsl:stylesheet>", "document()"},
      {start + "><xsl:template match='/'><r a=\"{document('http://127.0.0.1/x')}\"/>"
               "</xsl:template></xsl:stylesheet>", "document()"},
      {start + "><xsl:include href='https://127.0.0.1/x.xsl'/></xsl:stylesheet>",
       "only local files"},
      {start + " xmlns:e='urn:e' extension-element-prefixes='e'><xsl:template match='/'>"
               "<e:write/></xsl:template></xsl:stylesheet>", "extension elements"},
      {"<r xmlns:xsl='http://www.w3.org/1999/XSL/Transform' xsl:version='1.0'>"
       "<xsl:value-of select='1'/></r>", ""},
      {"<r><xsl-free/></r>", "no XSLT 1.0 stylesheet"},
  };
  for (const Case& c : cases) {
    XmlDocument stylesheet;
    ASSERT_TRUE(stylesheet.LoadXml(c.stylesheet)) << c.stylesheet;
    std::string error;
    bool compiled = CompileStylesheet(stylesheet.AsNode(), &error);
    EXPECT_EQ(compiled, std::string(c.reason).empty()) << c.stylesheet << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.stylesheet << ": " << error;
  }
}

// Entity expansion is bounded in every encoding that the bytes may come in.
TEST(WinXmlEngine, EntityExpansionIsBoundedInUtf16Too) {
  std::string laughs = "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
  std::string previous = "a";
  for (int level = 0; level < 8; ++level) {
    std::string name = previous + "b";
    laughs += "<!ENTITY " + name + " \"";
    for (int i = 0; i < 10; ++i) laughs += "&" + previous + ";";
    laughs += "\">";
    previous = name;
  }
  laughs += "]><l>&" + previous + ";</l>";
  auto utf16 = [](const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
  };
  XmlDocument document;
  EXPECT_FALSE(document.LoadBytes(utf16(laughs)));
  EXPECT_NE(document.ParseError().reason.find("entities expand"), std::string::npos)
      << document.ParseError().reason;
  EXPECT_TRUE(document.LoadBytes(utf16("<!DOCTYPE l [<!ENTITY a \"ms\">]><l u='&a;'/>")))
      << document.ParseError().reason;
  EXPECT_EQ(document.DocumentElement().GetAttribute("u"), "ms");
}

// The engine walks trees recursively: elements nest at most 256 deep, in loaded documents and
// in transform results alike.
TEST(WinXmlEngine, NestingDepthIsBounded) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
  };
  XmlDocument document;
  EXPECT_TRUE(document.LoadXml(nested(256))) << document.ParseError().reason;
  EXPECT_FALSE(document.LoadXml(nested(100000)));
  EXPECT_NE(document.ParseError().code, 0);
  EXPECT_FALSE(document.DocumentElement());

  // A stylesheet that nests elements as deep as the source's depth attribute says.
  XmlDocument stylesheet;
  ASSERT_TRUE(stylesheet.LoadXml(
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:template match='/'><xsl:call-template name='n'><xsl:with-param name='d' "
      "select='/a/@depth'/></xsl:call-template></xsl:template>"
      "<xsl:template name='n'><xsl:param name='d'/><xsl:if test='$d &gt; 0'><e>"
      "<xsl:call-template name='n'><xsl:with-param name='d' select='$d - 1'/>"
      "</xsl:call-template></e></xsl:if></xsl:template></xsl:stylesheet>"));
  for (int depth : {200, 300}) {
    XmlDocument source;
    ASSERT_TRUE(source.LoadXml("<a depth='" + std::to_string(depth) + "'/>"));
    XmlDocument output;
    std::string error;
    EXPECT_EQ(source.TransformNodeToObject(stylesheet.AsNode(), output, &error), depth <= 256)
        << depth << ": " << error;
    EXPECT_EQ(error.empty(), depth <= 256) << error;
  }
}

}  // namespace
}  // namespace platform::xml
