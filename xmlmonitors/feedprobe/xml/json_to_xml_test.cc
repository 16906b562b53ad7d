/*
 * Tests the JSON converter through XmlDocument::LoadConverted. The tests cover the markup built
 * for sample documents, the replacement of characters XML cannot hold, the text and place of each
 * refusal, the nesting bound, and an XSLT stylesheet reading the result in the fn namespace.
 * Convert turns both success and failure into one string, so each case is a single comparison.
 */
#include "feedprobe/xml/json_to_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace feedprobe {
namespace {

using platform::xml::XmlDocument;

// Only the root element's markup carries the namespace declaration; its children inherit the
// namespace without one.
const std::string kNs = " xmlns=\"http://www.w3.org/2005/xpath-functions\"";

// The root element's markup, or the parse error's reason prefixed with "error: ".
std::string Convert(const std::string& json) {
  XmlDocument document;
  // Errors and results share one string form, so a case that expects an error cannot pass by
  // producing markup, and the other way round.
  if (!document.LoadConverted(json, JsonToXml())) return "error: " + document.ParseError().reason;
  return document.DocumentElement().Xml();
}

struct Case {
  const char* json;
  std::string xml;
};

TEST(JsonToXml, BuildsTheJsonToXmlVocabulary) {
  // Covers maps, arrays and each scalar kind. The empty object serializes as a self-closing map,
  // and null as a self-closing element.
  const Case cases[] = {
      {R"({"a":1,"b":[true,false,null],"c":{}})",
       "<map" + kNs + R"(><number key="a">1</number><array key="b"><boolean>true</boolean>)"
                      R"(<boolean>false</boolean><null/></array><map key="c"/></map>)"},
      // Numbers keep their text: no rounding of 64-bit counters, no reformatting.
      {"[18446744073709551615,-0,1.50E+3,123456789012345678901234567890]",
       "<array" + kNs + "><number>18446744073709551615</number><number>-0</number>"
                        "<number>1.50E+3</number>"
                        "<number>123456789012345678901234567890</number></array>"},
      // Escapes, a surrogate pair, and characters that need escaping in XML.
      {R"(["\u00e9\ud83d\ude00\n\"\\\/", "<&>"])",
       "<array" + kNs + "><string>\xC3\xA9\xF0\x9F\x98\x80\n\"\\/</string>"
                        "<string>&lt;&amp;&gt;</string></array>"},
      // Duplicate keys are kept in order; a key longer than the parser's short-string buffer
      // survives the value's parse.
      {R"({"x":1,"x":2,"a-very-long-key-that-does-not-fit-a-short-buffer":"v"})",
       "<map" + kNs + R"(><number key="x">1</number><number key="x">2</number>)"
                      R"(<string key="a-very-long-key-that-does-not-fit-a-short-buffer">v</string></map>)"},
      {"\xEF\xBB\xBF \"top\" ", "<string" + kNs + ">top</string>"},
      {R"({"blank":"  "})", "<map" + kNs + R"(><string key="blank">  </string></map>)"},
  };
  // The JSON text is printed on failure so the cases can be told apart.
  for (const Case& c : cases) EXPECT_EQ(Convert(c.json), c.xml) << c.json;
}

// A character XML cannot hold becomes U+FFFD, as fn:json-to-xml does.
TEST(JsonToXml, ReplacesCharactersXmlCannotHold) {
  XmlDocument document;
  // Both the key and the string hold escapes for characters XML cannot hold: U+0001, U+0000 and
  // U+FFFF.
  ASSERT_TRUE(document.LoadConverted(R"({"k\u0001":"a\u0000b\uffff"})", JsonToXml()));
  platform::xml::XmlNode member = document.DocumentElement().FirstChild();
  EXPECT_EQ(member.GetAttribute("key"), "k\xEF\xBF\xBD");
  EXPECT_EQ(member.Text(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  XmlDocument again;
  // Reparsing the serialized document as plain XML shows that no forbidden character reached the
  // tree.
  EXPECT_TRUE(again.LoadXml(document.Xml())) << document.Xml();
}

TEST(JsonToXml, RefusesWhatDoesNotParseWithItsPlace) {
  const Case cases[] = {
      {"", "error: JSON: The document is empty at line 1, column 1 (offset 0)"},
      {"{\"a\": 1,\n  \"b\": tru\n}", "error: JSON: Invalid value at line 2, column 11 (offset 19)"},
      {R"(["\x"])", "error: JSON: Invalid escape character in string at line 1, column 3 (offset 2)"},
      {R"(["\ud800"])",
       "error: JSON: The surrogate pair in string is invalid at line 1, column 3 (offset 2)"},
      {R"(["\udc00"])",
       "error: JSON: a \\u escape is half of a surrogate pair at line 1, column 10 (offset 9)"},
      {"[1] 2", "error: JSON: The document root must not be followed by other values at line 1, "
                "column 5 (offset 4)"},
      {"[\"\xC3\"]", "error: JSON: Invalid encoding in string at line 1, column 3 (offset 2)"},
      {"[1e400]", "error: JSON: Number too big to be stored in double at line 1, column 2 (offset 1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.json), c.xml) << c.json;
}

TEST(JsonToXml, BoundsTheNestingAsTheXmlParserDoes) {
  // 256 nested arrays is the deepest nesting accepted, which is the XML parser's own bound.
  std::string deepest = std::string(256, '[') + std::string(256, ']');
  EXPECT_EQ(Convert(deepest).rfind("<array", 0), 0u);
  // The 257th '[' is at offset 256, and the converter refuses before starting that element, so the
  // column is 257.
  std::string deeper = std::string(257, '[') + std::string(257, ']');
  EXPECT_EQ(Convert(deeper),
            "error: JSON: values are nested more than 256 deep at line 1, column 257 (offset 256)");
}

TEST(JsonToXml, StylesheetsSelectTheMembersInTheirNamespace) {
  XmlDocument data;
  // The large number arrives as a JSON string and 42 as a number, and both come through as text.
  ASSERT_TRUE(data.LoadConverted(R"({"queries":{"all":"18446744073709551615"},"up":42})",
                                 JsonToXml()));
  XmlDocument stylesheet;
  // The stylesheet binds the fn prefix to the vocabulary namespace, because an unprefixed name in
  // an XPath 1.0 step matches only elements in no namespace.
  ASSERT_TRUE(stylesheet.LoadXml(R"(<xsl:stylesheet version="1.0"
      xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
      xmlns:fn="http://www.w3.org/2005/xpath-functions" exclude-result-prefixes="fn">
    <xsl:template match="/fn:map">
      <PerformanceMonitor>
        <counter name="all" val="{fn:map[@key='queries']/fn:string[@key='all']}"/>
        <counter name="up" val="{fn:number[@key='up']}"/>
      </PerformanceMonitor>
    </xsl:template>
  </xsl:stylesheet>)"));
  XmlDocument output;
  std::string error;
  ASSERT_TRUE(data.TransformNodeToObject(stylesheet.AsNode(), output, &error)) << error;
  // exclude-result-prefixes keeps the fn declaration off the output element, so the expected
  // markup has no namespace attribute.
  EXPECT_EQ(output.DocumentElement().Xml(),
            "<PerformanceMonitor><counter name=\"all\" val=\"18446744073709551615\"/>"
            "<counter name=\"up\" val=\"42\"/></PerformanceMonitor>");
}

}  // namespace
}  // namespace feedprobe
