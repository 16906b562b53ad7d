/*
 * Exercises the XML engine through its public handles: loading text, bytes and files; editing
 * nodes; XPath; compiling and running XSLT; removing namespaces; and the child-path index. Most
 * tests parse fixtures with Parsed, write files into a TempDir of their own, and check results by
 * serialising with Xml() or by naming nodes. Where MSXML run under Wine behaves differently,
 * UnderWine, ProcessorReportsFaults, FailureParts and kMessagePrefix pick the expectation, so one
 * test body serves every platform. The network and file-writing checks use a silent loopback
 * Listener and an empty TempDir as witnesses. The threading tests count mismatches in atomics and
 * compare the count with zero after joining.
 */
#include "platform/xml/dom.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace platform::xml {
namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, removed with everything in it.
class TempDir {
 public:
  // The folder name carries one random number, so tests and runs that overlap get separate
  // folders; create_directories also creates any missing parent.
  TempDir() {
    std::random_device random;
    fs::path path = fs::temp_directory_path() / ("xmlengine-" + std::to_string(random()));
    fs::create_directories(path);
    path_ = path.generic_string();  // with "/" on every platform
  }
  ~TempDir() {
    // The error_code overload swallows removal errors, so the destructor never throws, even when a
    // file is still open or already gone.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Write(const std::string& name, const std::string& content) const {
    std::string file = path_ + "/" + name;
    // Binary mode writes the bytes exactly, so no line-end translation changes the sizes or line
    // numbers the tests check. The temporary stream is flushed and closed at the end of the
    // statement, before the path is returned and loaded.
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

XmlDocument Parsed(const std::string& text) {
  XmlDocument doc;
  // EXPECT rather than ASSERT: a parse failure is reported with the text and the parser's reason,
  // and the empty document is still returned, so the caller's own checks fail next.
  EXPECT_TRUE(doc.LoadXml(text)) << text << "\n" << doc.ParseError().reason;
  return doc;
}

// The engine on Windows is MSXML. Wine's MSXML is built on libxml2 and libxslt and differs from
// Windows's where a test says so; on Windows itself those cases expect what MSXML does.
#ifdef _WIN32
bool UnderWine() {
  // ntdll.dll is loaded in every Windows process, and only Wine's exports wine_get_version, so its
  // presence tells the two apart without loading anything.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

// Whether the XSLT processor reports faults of a stylesheet that only a compile or a run finds:
// Wine's MSXML compiles and transforms without ever reporting one.
bool ProcessorReportsFaults() {
#ifdef _WIN32
  return !UnderWine();
#else
  return true;
#endif
}

// Parts of a failure text: this engine names the stylesheet file, the line and the processor's
// reason; MSXML on Windows names no line and gives its own words.
std::vector<std::string> FailureParts([[maybe_unused]] std::vector<std::string> parts,
                                      [[maybe_unused]] std::vector<std::string> windows_parts) {
#ifdef _WIN32
  // Each platform returns one list and never reads the other, hence the [[maybe_unused]]
  // parameters; callers build both lists anyway.
  return windows_parts;
#else
  return parts;
#endif
}

// The text that xsl:message puts into a failure (MSXML gives the message alone).
#ifdef _WIN32
constexpr char kMessagePrefix[] = "";
#else
// The text this engine puts before an xsl:message in a failure; tests search for it joined to the
// message, as in "xsl:message: value 7".
constexpr char kMessagePrefix[] = "xsl:message: ";
#endif

std::vector<std::string> NamesOf(const std::vector<XmlNode>& nodes) {
  std::vector<std::string> names;
  // Each node becomes "name=value", so an attribute class="Memory" gives "class=Memory", and a
  // whole attribute list compares as one vector.
  for (const XmlNode& node : nodes) names.push_back(node.Name() + "=" + node.Value());
  return names;
}

// --- Loading --------------------------------------------------------------------------------

TEST(XmlLoad, BadTextFailsWithCodeReasonAndLine) {
  struct Case {
    const char* text;
    // The 1-based line on which the parser must report the error.
    int32_t line;
  };
  const Case cases[] = {
      {"<a>\n<b>\n</a>", 3},                                                // mismatched tag
      {"<html><body>\n<p>Server error<br></p>\n</body></html>", 2},        // HTML page
      {"<PerformanceMonitor><object name=\"x\"", 1},                     // truncated
      {"Host not found", 1},                                              // no markup at all
      {"", 1},                                                            // empty
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    // Loading "<old/>" first shows that a failed load empties the document instead of keeping the
    // earlier content.
    ASSERT_TRUE(doc.LoadXml("<old/>"));
    EXPECT_FALSE(doc.LoadXml(c.text)) << c.text;
    XmlParseError error = doc.ParseError();
    EXPECT_NE(error.code, 0) << c.text;
    EXPECT_FALSE(error.reason.empty()) << c.text;
#ifdef _WIN32
    // Wine's MSXML reports neither the line (0) nor a reason ("error").
    if (UnderWine()) {
      EXPECT_EQ(error.line, 0) << c.text;
    } else {
      EXPECT_EQ(error.line, c.line) << c.text << ": " << error.reason;
    }
#else
    EXPECT_EQ(error.line, c.line) << c.text << ": " << error.reason;
#endif
    EXPECT_FALSE(doc.DocumentElement()) << "a failed load leaves the document empty";
    // A later good load resets the code to 0, so ParseError always describes the last load only.
    ASSERT_TRUE(doc.LoadXml("<new/>"));
    EXPECT_EQ(doc.ParseError().code, 0);
  }
}

TEST(XmlLoad, MessagesNeverReachStandardError) {
  // Everything up to GetCapturedStderr goes to a buffer: a parse error, an XPath syntax error, a
  // stylesheet that does not compile and one that emits xsl:message. All four must stay silent.
  testing::internal::CaptureStderr();
  XmlDocument doc;
  EXPECT_FALSE(doc.LoadXml("<a><b></a>"));
  std::string error;
  EXPECT_FALSE(Parsed("<a/>").DocumentElement().SelectSingleNode("//[", &error));
  XmlDocument broken_stylesheet = Parsed(
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:template match='/'><xsl:value-of select='(('/></xsl:template></xsl:stylesheet>");
  XmlDocument talking_stylesheet = Parsed(
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:template match='/'><xsl:message>hello</xsl:message><r/></xsl:template>"
      "</xsl:stylesheet>");
  XmlDocument out;
  // The broken stylesheet fails where the processor reports faults and succeeds under Wine, so the
  // expected result is the negation of ProcessorReportsFaults().
  EXPECT_EQ(Parsed("<a/>").TransformNodeToObject(broken_stylesheet.AsNode(), out, &error),
            !ProcessorReportsFaults());
  EXPECT_TRUE(Parsed("<a/>").TransformNodeToObject(talking_stylesheet.AsNode(), out, &error));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(XmlLoad, EncodingOfBytesIsDetectedAndTextInMemoryIsAlreadyDecoded) {
  XmlDocument bytes;
  // \xE9 is é in ISO-8859-1. LoadBytes follows the declaration and returns the text as the UTF-8
  // bytes C3 A9.
  ASSERT_TRUE(bytes.LoadBytes("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><v>caf\xE9</v>"));
  EXPECT_EQ(bytes.DocumentElement().Text(), "caf\xC3\xA9");
  XmlDocument text;
  // LoadXml ignores the same declaration. The UTF-8 bytes are taken as already decoded, so they
  // are not converted a second time into four bytes.
  ASSERT_TRUE(text.LoadXml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><v>caf\xC3\xA9</v>"));
  EXPECT_EQ(text.DocumentElement().Text(), "caf\xC3\xA9");
}

TEST(XmlLoad, LocalFilesByPathAndFileUrlOnly) {
  TempDir dir;
  // The space in the file name shows that a plain path is used as it stands, while a file URL must
  // decode "%20" to reach the same file.
  std::string file = dir.Write("list name.xml", "<PerformanceMonitor/>");
  for (const std::string& location :
       {file, "file://" + file, "file://" + dir.path() + "/list%20name.xml"}) {
    XmlDocument doc;
    EXPECT_TRUE(doc.Load(location)) << location << ": " << doc.ParseError().reason;
    EXPECT_EQ(doc.DocumentElement().Name(), "PerformanceMonitor") << location;
  }
  for (const std::string& location :
       {dir.path() + "/missing.xml", std::string("http://127.0.0.1:9/list.xml"), dir.path()}) {
    XmlDocument doc;
    EXPECT_FALSE(doc.Load(location)) << location;
    EXPECT_NE(doc.ParseError().code, 0) << location;
  }
}

TEST(XmlLoad, ExternalResourcesAreNeverRead) {
  TempDir dir;
  // The marker TOPSECRET exists only in files outside the document, so finding it in the markup or
  // in the text would mean an external resource was read.
  std::string secret = dir.Write("secret.txt", "TOPSECRET");
  std::string dtd = dir.Write("secret.dtd", "<!ENTITY x \"TOPSECRET\">");
  // The six documents reach the files in different ways: a general entity by file URL, the same by
  // plain path, an internal entity beside an external one, a parameter entity loading an external
  // DTD, an external DTD subset, and a parameter entity that declares the external entity.
  const std::string documents[] = {
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + "\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret + "\">]><r a='1'>&e;</r>",
      "<!DOCTYPE r [<!ENTITY i \"inner\"><!ENTITY e SYSTEM \"" + secret +
          "\">]><r>&i;&e;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><r>&x;</r>",
      "<!DOCTYPE r SYSTEM \"file://" + dtd + "\"><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e SYSTEM 'file://" + secret +
          "'>\"> %p;]><r>&e;</r>",
  };
  for (const std::string& text : documents) {
    // Each document is loaded from memory and again from a file beside the secrets. Whether a load
    // succeeds is not checked; only the absence of the marker in Xml() and in Text() is.
    for (bool from_file : {false, true}) {
      XmlDocument doc;
      if (from_file) {
        doc.Load(dir.Write("doc.xml", text));
      } else {
        doc.LoadXml(text);
      }
      EXPECT_EQ(doc.Xml().find("TOPSECRET"), std::string::npos) << text;
      EXPECT_EQ(doc.AsNode().Text().find("TOPSECRET"), std::string::npos) << text;
    }
  }
}

TEST(XmlLoad, InternalEntitiesAreExpanded) {
  // The entity is used both in an attribute value and in text, so the query for "10 ms" also
  // checks the expansion in text.
  XmlDocument doc =
      Parsed("<!DOCTYPE r [<!ENTITY unit \"ms\">]><r><c u='&unit;'>10 &unit;</c></r>");
  #ifdef _WIN32
  if (UnderWine()) {
    // Wine's MSXML expands entities in attribute values only; in text the reference stays.
    XmlNode element = doc.DocumentElement().SelectSingleNode("c[@u='ms']");
    ASSERT_TRUE(element);
    EXPECT_EQ(element.Text(), "10 ");
    return;
  }
#endif
  XmlNode counter = doc.DocumentElement().SelectSingleNode("c[text()='10 ms']");
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter.GetAttribute("u"), "ms");
}

TEST(XmlLoad, EntityBombsAreRefused) {
  // A billion laughs, and a quadratic blow-up: one large entity referenced many times.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  // lol1 holds ten lol references, and each of levels 2 to 9 holds ten of the level before. lol9
  // would therefore expand to 10^9 copies of "lol", about 3 GB, from a document under a kilobyte.
  laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
  for (int level = 2; level <= 9; ++level) {
    std::string previous = "&lol" + std::to_string(level - 1) + ";";
    laughs += "<!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) laughs += previous;
    laughs += "\">";
  }
  laughs += "]><lolz>&lol9;</lolz>";
  // One 50,000-byte entity referenced 50,000 times: about 300 KB of markup that would expand to
  // 2.5×10^9 bytes. That is far under the size limit, so only the bound on expansion can refuse
  // it.
  std::string quadratic = "<!DOCTYPE r [<!ENTITY big \"" + std::string(50000, 'x') + "\">]><r>";
  for (int i = 0; i < 50000; ++i) quadratic += "&big;";
  quadratic += "</r>";
  for (const std::string& bomb : {laughs, quadratic}) {
    for (bool from_bytes : {false, true}) {
      XmlDocument doc;
      // Both load paths must refuse each bomb, report a code and leave no root element.
      EXPECT_FALSE(from_bytes ? doc.LoadBytes(bomb) : doc.LoadXml(bomb)) << bomb.substr(0, 60);
      EXPECT_NE(doc.ParseError().code, 0);
      EXPECT_FALSE(doc.DocumentElement());
    }
  }
}

// Counters with start tags of more than 1000 bytes, then the counter Heap.
std::string LongTagDocument(size_t counters) {
  std::string document = "<PerformanceMonitor><object name=\"JVM\">";
  // Each filler line is 1241 bytes, with a start tag of 1240. With 17000 fillers that is
  // 21,097,000 bytes, above the 20 MB (20,971,520) the test asserts.
  const std::string filler =
      "<counter name=\"Filler\" val=\"1\" desc=\"" + std::string(1200, 'd') + "\"/>\n";
  for (size_t i = 0; i < counters; ++i) document += filler;
  // Heap comes last, so finding it shows the parser read past every long tag.
  return document + "<counter name=\"Heap\" val=\"12.5\"/></object></PerformanceMonitor>";
}

TEST(XmlLoad, LargeDocumentsWithLongStartTagsLoad) {
  TempDir dir;
  constexpr size_t kFillers = 17000;
  const std::string document = LongTagDocument(kFillers);
  ASSERT_GT(document.size(), 20u << 20);
  const std::string file = dir.Write("large.xml", document);
  // how 0 loads the raw bytes, 1 the text in memory and 2 the written file, so every load path
  // meets the same document.
  for (int how = 0; how < 3; ++how) {
    XmlDocument doc;
    bool loaded = how == 0 ? doc.LoadBytes(document) : how == 1 ? doc.LoadXml(document)
                                                                : doc.Load(file);
#ifdef _WIN32
    if (UnderWine()) {
      // Wine's MSXML hands the whole text to libxml2 at once, whose look-ahead limit refuses
      // the first long start tag after 10 MB; MSXML on Windows has no such limit.
      EXPECT_FALSE(loaded);
      EXPECT_NE(doc.ParseError().code, 0);
      continue;
    }
#endif
    ASSERT_TRUE(loaded) << how << ": " << doc.ParseError().reason;
    XmlNode heap = doc.DocumentElement().SelectSingleNode("object/counter[@name='Heap']");
    ASSERT_TRUE(heap) << how;
    EXPECT_EQ(heap.GetAttribute("val"), "12.5");
    // kFillers + 1 counters, every filler plus Heap, so none was dropped.
    EXPECT_EQ(doc.DocumentElement().SelectNodes("object/counter").size(), kFillers + 1);
  }
}

#ifdef _WIN32
// MSXML has no limit for one text: it loads whole. Wine's MSXML refuses an attribute value
// over libxml2's limit of 10 MB (its texts have none).
TEST(XmlLoad, LongTextsLoadWhole) {
  // 11u << 20 is 11,534,336 bytes, just over the 10 MB (10,485,760) limit named above.
  const std::string huge(11u << 20, 'a');
  for (const std::string& text : {"<r>" + huge + "</r>", "<r a='" + huge + "'/>"}) {
    XmlDocument doc;
    bool loaded = doc.LoadBytes(text);
    // text[2] is a space only in "<r a='...", the attribute case; "<r>..." has '>' there.
    if (UnderWine() && text[2] == ' ') {
      EXPECT_FALSE(loaded);
      EXPECT_NE(doc.ParseError().code, 0);
      continue;
    }
    ASSERT_TRUE(loaded) << doc.ParseError().reason;
    XmlNode root = doc.DocumentElement();
    // In each case one of the two sizes is zero, so their sum must equal the whole text; a cut
    // text would come out shorter.
    EXPECT_EQ(root.Text().size() + root.GetAttribute("a").value_or("").size(), huge.size());
  }
}
#else
TEST(XmlLoad, TextsOverTheParsersLimitFailInsteadOfBeingCut) {
  const std::string huge(11u << 20, 'a');
  for (const std::string& text : {"<r>" + huge + "</r>", "<r a='" + huge + "'/>"}) {
    XmlDocument doc;
    // The same 11 MB texts, one as content and one as an attribute value, must fail with a code
    // and a reason instead of loading a shortened value.
    EXPECT_FALSE(doc.LoadBytes(text));
    EXPECT_NE(doc.ParseError().code, 0);
    EXPECT_FALSE(doc.ParseError().reason.empty());
  }
}
#endif

TEST(XmlLoad, DocumentsOverTheSizeLimitAreRefusedByName) {
  // "<r>" (3 bytes) + 993 + "</r>" (4 bytes) makes exactly 1000, the limit, which still loads.
  // With 994 filler bytes the document is 1001 bytes and is refused.
  const std::string fits = "<r>" + std::string(993, 'x') + "</r>";  // 1000 bytes
  XmlDocument doc;
  doc.SetMaxDocumentBytes(1000);
  EXPECT_TRUE(doc.LoadBytes(fits)) << doc.ParseError().reason;
  // LoadXml and LoadBytes both check the limit, and each refused load empties the document that
  // held the fitting one.
  for (bool from_bytes : {false, true}) {
    std::string over = "<r>" + std::string(994, 'x') + "</r>";
    EXPECT_FALSE(from_bytes ? doc.LoadBytes(over) : doc.LoadXml(over));
    EXPECT_NE(doc.ParseError().code, 0);
    EXPECT_EQ(doc.ParseError().reason,
              "the document is too large: 1001 bytes, more than the limit of 1000 bytes");
    EXPECT_FALSE(doc.DocumentElement());
  }

  // The default limit, on a sparse file that is refused before it is read.
  TempDir dir;
  const std::string file = dir.Write("huge.xml", "<r/>");
  // resize_file extends the four-byte file sparsely to 268,435,457 bytes, one over the default.
  // The expected reason gives both sizes in bytes and the default limit also in MB.
  fs::resize_file(file, kDefaultMaxDocumentBytes + 1);
  XmlDocument unlimited;
  EXPECT_FALSE(unlimited.Load(file));
  EXPECT_EQ(unlimited.ParseError().reason,
            "the document is too large: 268435457 bytes, more than the limit of 268435456 bytes "
            "(256 MB)");
}

// --- Nodes ----------------------------------------------------------------------------------

TEST(XmlNodes, SerialisationKeepsTheDocumentsDeclarationOnly) {
  struct Case {
    const char* text;
    const char* document_xml;
    const char* element_xml;
  };
  // Case 1: the CRLF whitespace inside the root is dropped, making it an empty element, and the
  // declaration is written without the space before "?>". Case 2: a text without a declaration
  // serialises without one but with a closing newline. Case 3: the encoding pseudo-attribute is
  // dropped, standalone stays, and é stays as UTF-8 bytes.
  const Case cases[] = {
      {"<?xml version=\"1.0\" ?><PerformanceMonitor>\r\n</PerformanceMonitor>\r\n",
       "<?xml version=\"1.0\"?>\n<PerformanceMonitor/>\n", "<PerformanceMonitor/>"},
      {"<a x=\"1\"><b>t &amp; u</b></a>", "<a x=\"1\"><b>t &amp; u</b></a>\n",
       "<a x=\"1\"><b>t &amp; u</b></a>"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?><a>\xC3\xA9</a>",
       "<?xml version=\"1.0\" standalone=\"yes\"?>\n<a>\xC3\xA9</a>\n", "<a>\xC3\xA9</a>"},
  };
  for (const Case& c : cases) {
    XmlDocument doc = Parsed(c.text);
    EXPECT_EQ(doc.Xml(), c.document_xml);
    EXPECT_EQ(doc.DocumentElement().Xml(), c.element_xml);
  }
  // An attribute node on its own serialises as name="value".
  EXPECT_EQ(Parsed("<a x=\"1\"/>").DocumentElement().GetAttributeNode("x").Xml(), "x=\"1\"");
}

TEST(XmlNodes, AttributesStayInDocumentOrder) {
  XmlDocument doc = Parsed("<r><counter class=\"Memory\" name=\"Heap\" val=\"1\"/></r>");
  // FirstChild is the counter because the root holds no text before it.
  XmlNode counter = doc.DocumentElement().FirstChild();
  EXPECT_EQ(NamesOf(counter.Attributes()),
            (std::vector<std::string>{"class=Memory", "name=Heap", "val=1"}));

  // Changing a value keeps the place, a new attribute goes last, a removed one stays readable.
  EXPECT_TRUE(counter.SetAttribute("name", "Stack"));
  EXPECT_TRUE(counter.SetAttribute("enabled", "true"));
  // The removed attribute is detached, not freed, so it keeps its value; a second removal finds
  // nothing and returns none.
  XmlNode removed = counter.RemoveAttribute("val");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed.Value(), "1");
  EXPECT_FALSE(counter.RemoveAttribute("val"));
  EXPECT_EQ(NamesOf(counter.Attributes()),
            (std::vector<std::string>{"class=Memory", "name=Stack", "enabled=true"}));

  // An attribute made by another document is attached in the element's own document and
  // replaces the one of the same name in its place; values are literal text.
  XmlNode desc;
  {
    XmlDocument factory;
    XmlNode made = factory.CreateAttribute("class");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made.SetValue("a<b & \"c\""));
    // class already exists, so the copy takes its first position instead of being appended.
    desc = counter.SetAttributeNode(made);
  }
  ASSERT_TRUE(desc);
  EXPECT_EQ(desc.Value(), "a<b & \"c\"");
  EXPECT_EQ(NamesOf(counter.Attributes()),
            (std::vector<std::string>{"class=a<b & \"c\"", "name=Stack", "enabled=true"}));
  // Serialisation escapes the literal value: < becomes &lt;, & becomes &amp; and " becomes &quot;.
  EXPECT_EQ(counter.Xml(),
            "<counter class=\"a&lt;b &amp; &quot;c&quot;\" name=\"Stack\" enabled=\"true\"/>");

  XmlNode own = doc.CreateAttribute("id");
  own.SetValue("/r/counter");
  // An attribute of the same tree is attached as it is, not copied, so the returned handle equals
  // own.
  EXPECT_EQ(counter.SetAttributeNode(own), own);
  // own now belongs to counter, so attaching it to the root is refused.
  EXPECT_FALSE(doc.DocumentElement().SetAttributeNode(own)) << "already attached elsewhere";
  EXPECT_EQ(counter.GetAttribute("id"), "/r/counter");
  EXPECT_FALSE(counter.GetAttribute("missing"));
}

TEST(XmlNodes, ElementsByTagNameInDocumentOrderAndWhitespaceDropped) {
  XmlDocument doc = Parsed(
      "<PerformanceMonitor>\n  <object name=\"a\">\n    <counter name=\"1\"/>\n"
      "    <object name=\"b\"><counter name=\"2\"/></object>\n  </object>\n"
      "  <counter name=\"3\"/>\n  <keep xml:space=\"preserve\"> </keep>\n</PerformanceMonitor>");
  XmlNode root = doc.DocumentElement();
  std::vector<std::string> counters;
  // Counters come in document order, so the nested "2" sits between "1" and "3" instead of being
  // grouped by depth.
  for (const XmlNode& node : root.GetElementsByTagName("counter")) {
    counters.push_back(*node.GetAttribute("name"));
  }
  EXPECT_EQ(counters, (std::vector<std::string>{"1", "2", "3"}));
  std::vector<std::string> all;
  for (const XmlNode& node : root.GetElementsByTagName("*")) all.push_back(node.Name());
  EXPECT_EQ(all, (std::vector<std::string>{"object", "counter", "object", "counter", "counter",
                                           "keep"}));
  EXPECT_EQ(root.FirstChild().Name(), "object");
  // Three children: object, counter and keep. The whitespace-only text nodes between them were
  // dropped on load.
  EXPECT_EQ(root.ChildNodes().size(), 3u);
  // The single space inside keep survives only because of xml:space="preserve".
  EXPECT_EQ(root.SelectSingleNode("keep").Text(), " ");
  EXPECT_EQ(root.Parent().Name(), "#document");
  // The document node has no parent, so the chain ends one step above the root.
  EXPECT_FALSE(root.Parent().Parent());
}

TEST(XmlNodes, NodesKeepTheirTreeAlive) {
  XmlNode counter;
  XmlNode attribute;
  {
    XmlDocument doc = Parsed("<r><counter name=\"Heap\"/></r>");
    // Both handles share ownership of the first tree, so neither the reload below nor the end of
    // doc's scope frees it.
    counter = doc.DocumentElement().FirstChild();
    attribute = counter.GetAttributeNode("name");
    ASSERT_TRUE(doc.LoadXml("<other/>"));  // replaces the tree the nodes belong to
    EXPECT_EQ(doc.DocumentElement().Name(), "other");
  }
  EXPECT_EQ(counter.Name(), "counter");
  EXPECT_EQ(attribute.Value(), "Heap");
  // Parent() still walks the old tree, which serialises unchanged.
  EXPECT_EQ(counter.Parent().Xml(), "<r><counter name=\"Heap\"/></r>");
}

TEST(XmlNodes, BuildingADocument) {
  XmlDocument doc;
  // Appending an element to the empty document node makes it the root, and DocumentElement then
  // returns the same node.
  XmlNode root = doc.AsNode().AppendChild(doc.CreateElement("PerformanceMonitor"));
  ASSERT_TRUE(root);
  EXPECT_EQ(doc.DocumentElement(), root);
  XmlNode object = root.AppendChild(doc.CreateElement("object"));
  object.SetAttribute("name", "JVM");
  EXPECT_FALSE(object.AppendChild(root)) << "an ancestor cannot become a child";
  // A second element under the document node would be a second root, so it is refused.
  EXPECT_FALSE(doc.AsNode().AppendChild(doc.CreateElement("second")));
  // A name with spaces is no XML name, so CreateElement returns none.
  EXPECT_FALSE(doc.CreateElement("not a name"));
  // The counter belongs to a temporary document; AppendChild copies it into this tree and returns
  // the copy, which outlives the temporary.
  XmlNode copied = object.AppendChild(Parsed("<counter name='Heap'/>").DocumentElement());
  ASSERT_TRUE(copied);
  // The copy is a real member of doc: an XPath search from the root finds exactly that node.
  EXPECT_EQ(doc.DocumentElement().SelectSingleNode("//counter[@name='Heap']"), copied);
  EXPECT_EQ(root.Xml(),
            "<PerformanceMonitor><object name=\"JVM\"><counter name=\"Heap\"/></object>"
            "</PerformanceMonitor>");
}

// --- XPath ----------------------------------------------------------------------------------

TEST(XmlXPath, SelectionFindsNothingOrIsRefused) {
  // The second counter has a backslash in its name and double quotes inside a single-quoted class,
  // to test literals in queries.
  XmlDocument doc = Parsed(
      "<PerformanceMonitor><LongMachineName>srv.example</LongMachineName>"
      "<object name=\"JVM\"><counter name=\"Heap\" class=\"Memory\"/>"
      "<counter name=\"a\\b\" class='say \"hi\"'/></object></PerformanceMonitor>");
  struct Case {
    const char* query;
    const char* found;  // the selected node's name, or null
    bool refused;
  };
  // In C++ "a\\\\b" becomes the query text a\\b, which does not equal the stored a\b because query
  // literals have no escapes. count() yields a number, not nodes, the prefix x is not declared,
  // and the last query leaves a parenthesis open; all four are refused.
  const Case cases[] = {
      {"./LongMachineName", "LongMachineName", false},
      {"/PerformanceMonitor/object[(@name=\"JVM\")]/counter[(@name=\"Heap\") and "
       "(@class=\"Memory\")]",
       "counter", false},
      {"//counter/@class", "class", false},
      {"//counter[(@name=\"a\\b\")]", "counter", false},  // a backslash is just a character
      {"//counter[(@class='say \"hi\"')]", "counter", false},
      {"//counter[(@name=\"a\\\\b\")]", nullptr, false},
      {"//counter[@name='none']", nullptr, false},
      {"//counter[", nullptr, true},
      {"", nullptr, true},
      {"count(//counter)", nullptr, true},
      {"//x:counter", nullptr, true},
      {"//counter[(@name=\"Heap\") and (@class=\"Memory\"]", nullptr, true},
  };
  for (const Case& c : cases) {
    // error starts as "stale", so a successful query must empty it and a refused one must fill it.
    std::string error = "stale";
    XmlNode node = doc.DocumentElement().SelectSingleNode(c.query, &error);
    // "none" stands for no node, so found and missing cases compare as strings.
    EXPECT_EQ(node ? node.Name() : std::string("none"), c.found ? c.found : "none") << c.query;
    EXPECT_EQ(!error.empty(), c.refused) << c.query << ": " << error;
  }
}

TEST(XmlXPath, SelectNodesInDocumentOrder) {
  XmlDocument doc = Parsed("<r><c n='1'/><o><c n='2'/></o><c n='3'/></r>");
  std::vector<std::string> names;
  // The union names the nested c's attribute twice; the result lists it once, in document order:
  // 1, 2, 3.
  for (const XmlNode& node : doc.AsNode().SelectNodes("//c/@n | //o/c/@n")) {
    names.push_back(node.Value());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "3"}));
}

// --- Transformation -------------------------------------------------------------------------

constexpr char kXslStart[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"";

// Two JVM metrics; kNormalise turns each into a counter whose name comes from id and whose val
// comes from value.
constexpr char kSource[] =
    "<server><metric group=\"JVM\" id=\"Heap\" value=\"12.5\"/>"
    "<metric group=\"JVM\" id=\"Threads\" value=\"7\"/></server>";

// Normalises the source into the PerformanceMonitor shape.
const std::string kNormalise = std::string(kXslStart) +
    "><xsl:template match=\"/server\"><PerformanceMonitor><object name=\"JVM\">"
    "<xsl:for-each select=\"metric\"><counter name=\"{@id}\" val=\"{@value}\"/></xsl:for-each>"
    "</object></PerformanceMonitor></xsl:template></xsl:stylesheet>";

TEST(XmlTransform, TransformsIntoTheOutputDocument) {
  XmlDocument source = Parsed(kSource);
  XmlDocument stylesheet = Parsed(kNormalise);
  // The stylesheet is given once as its document node and once as its root element, and both must
  // give the same output.
  for (const XmlNode& stylesheet_node : {stylesheet.AsNode(), stylesheet.DocumentElement()}) {
    XmlDocument output;
    std::string error;
    ASSERT_TRUE(source.TransformNodeToObject(stylesheet_node, output, &error)) << error;
    EXPECT_EQ(output.Xml(),
              "<?xml version=\"1.0\"?>\n<PerformanceMonitor><object name=\"JVM\">"
              "<counter name=\"Heap\" val=\"12.5\"/><counter name=\"Threads\" val=\"7\"/>"
              "</object></PerformanceMonitor>\n");
  }
  // Transforming only reads the source: its root still serialises like a fresh parse of the same
  // text.
  EXPECT_EQ(source.DocumentElement().Xml(), Parsed(kSource).DocumentElement().Xml());

  // Transforming a document into itself replaces its content.
  ASSERT_TRUE(source.TransformNodeToObject(stylesheet.AsNode(), source));
  EXPECT_EQ(source.DocumentElement().Name(), "PerformanceMonitor");
}

TEST(XmlTransform, OutcomesOfUnusualStylesheets) {
  struct Case {
    std::string stylesheet;
    bool succeeds;
    const char* root;           // name of the output's root element, or null
    const char* error_contains; // part of the failure text
    bool found_by_processor;    // a fault that only compiling or running the stylesheet finds
  };
  // In the first case the empty text() template suppresses the built-in copying of text, so
  // nothing is output. The WD-xsl namespace and the plain stylesheet element are not XSLT at all.
  // The unknown msxsl function fails only when the processor reaches it.
  const Case cases[] = {
      // Applies to nothing: success without root element.
      {std::string(kXslStart) + "><xsl:template match=\"/nothing\"><x/></xsl:template>"
                                "<xsl:template match=\"text()\"/></xsl:stylesheet>",
       true, nullptr, "", false},
      // A stylesheet that writes a stylesheet: the one way this engine yields that root.
      {std::string(kXslStart) + "><xsl:template match=\"/\"><xsl:element "
                                "name=\"xsl:stylesheet\" namespace=\"http://www.w3.org/1999/"
                                "XSL/Transform\"/></xsl:template></xsl:stylesheet>",
       true, "xsl:stylesheet", "", false},
      // The working-draft XSL dialect is no XSLT 1.0: it does not compile.
      {"<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/TR/WD-xsl\"><xsl:template match=\"/\">"
       "<r/></xsl:template></xsl:stylesheet>",
       false, nullptr, "compile", false},
      // Result tree fragments converted the way stylesheets for the platform engine do it.
      {std::string(kXslStart) + " xmlns:msxsl=\"urn:schemas-microsoft-com:xslt\">"
                                "<xsl:template match=\"/\"><xsl:variable name=\"v\"><n>1</n>"
                                "</xsl:variable><r><xsl:value-of select=\"msxsl:node-set($v)/n\"/>"
                                "</r></xsl:template></xsl:stylesheet>",
       true, "r", "", false},
      {std::string(kXslStart) + "><xsl:template match=\"/\"><xsl:message terminate=\"yes\">"
                                "giving up</xsl:message></xsl:template></xsl:stylesheet>",
       false, nullptr, "giving up", true},
      {std::string(kXslStart) + "><xsl:template match=\"/\"><xsl:value-of select=\"((\"/>"
                                "</xsl:template></xsl:stylesheet>",
       false, nullptr, "compile", true},
      {"<stylesheet><template/></stylesheet>", false, nullptr, "compile", false},
      {std::string(kXslStart) + " xmlns:msxsl=\"urn:schemas-microsoft-com:xslt\">"
                                "<xsl:template match=\"/\"><r><xsl:value-of "
                                "select=\"msxsl:unknown(1)\"/></r></xsl:template>"
                                "</xsl:stylesheet>",
       false, nullptr, "", true},
  };
  XmlDocument source = Parsed(kSource);
  for (const Case& c : cases) {
    XmlDocument stylesheet = Parsed(c.stylesheet);
    // Both attempts must give the same outcome, so a failed compile fails again, with an error, on
    // the second attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {  // the second one uses the cached result
      // The output starts with content, so each case checks that it was replaced, or emptied on
      // failure.
      XmlDocument output = Parsed("<previous/>");
      std::string error;
      bool succeeded = source.TransformNodeToObject(stylesheet.AsNode(), output, &error);
      // Under Wine these stylesheets run without reporting anything, so only success is required.
      if (c.found_by_processor && !ProcessorReportsFaults()) {
        EXPECT_TRUE(succeeded) << c.stylesheet;
        continue;
      }
      EXPECT_EQ(succeeded, c.succeeds) << c.stylesheet << ": " << error;
      XmlNode root = output.DocumentElement();
      EXPECT_EQ(root ? root.Name() : std::string("none"), c.root ? c.root : "none")
          << c.stylesheet;
      // An empty error_contains is found in any string, so for those cases only the next check, an
      // empty error exactly on success, matters.
      EXPECT_NE(error.find(c.error_contains), std::string::npos) << c.stylesheet << ": " << error;
      EXPECT_EQ(error.empty(), c.succeeds) << c.stylesheet;
    }
  }
}

TEST(XmlTransform, StylesheetsCannotWriteFilesOrCreateFolders) {
  struct Case {
    // Declarations inserted into the stylesheet's start tag to bind the element's prefix.
    const char* namespaces;
    const char* element;    // writes its content to the file named by the attribute
    const char* attribute;
  };
  // Each element writes its content to a file: XSLT 1.1's xsl:document, EXSLT's exsl:document, and
  // three other processors' extension elements.
  const Case cases[] = {
      {"", "xsl:document", "href"},
      {" xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\"",
       "exsl:document", "href"},
      {" xmlns:saxon=\"http://icl.com/saxon\" extension-element-prefixes=\"saxon\"",
       "saxon:output", "href"},
      {" xmlns:xt=\"http://www.jclark.com/xt\" extension-element-prefixes=\"xt\"",
       "xt:document", "href"},
      {" xmlns:redirect=\"http://xml.apache.org/xalan/redirect\" "
       "extension-element-prefixes=\"redirect\"",
       "redirect:write", "file"},
  };
  XmlDocument source = Parsed(kSource);
  std::string start = kXslStart;
  // The first "1.0" in kXslStart is the version attribute's value, so version="1.0" becomes
  // version="1.1".
  start.replace(start.find("1.0"), 3, "1.1");  // xsl:document is an XSLT 1.1 element
  for (const Case& c : cases) {
    // 5 elements × 2 targets × 2 schemes make 20 transforms, each with its own TempDir. The target
    // in a missing folder checks that no folder is created either.
    for (const char* target : {"/written.xml", "/new/folder/written.xml"}) {
      for (const char* scheme : {"", "file://"}) {
        TempDir dir;
        std::string href = scheme + dir.path() + target;
        XmlDocument stylesheet = Parsed(
            start + c.namespaces + "><xsl:template match=\"/\"><" + c.element + " " +
            c.attribute + "=\"" + href + "\"><secret/></" + c.element +
            "><done/></xsl:template></xsl:stylesheet>");
        XmlDocument output;
        // The transform's result is ignored: whether it fails or skips the element, the folder
        // must stay empty.
        source.TransformNodeToObject(stylesheet.AsNode(), output);
        EXPECT_TRUE(fs::is_empty(dir.path())) << c.element << " " << href;
      }
    }
  }
}

#ifdef _WIN32
using Socket = SOCKET;
using socklen_t = int;
// These wrappers let Listener use the POSIX names close and poll on Windows too.
int close(Socket socket) { return closesocket(socket); }
int poll(pollfd* descriptors, ULONG count, int timeout) {
  return WSAPoll(descriptors, count, timeout);
}
// Windows sockets are usable once per process after this.
struct SocketsStarted {
  SocketsStarted() {
    WSADATA data;
    // MAKEWORD(2, 2) requests version 2.2 of Windows Sockets, which socket() needs before its
    // first use.
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};
#else
using Socket = int;
// POSIX sockets need no start-up, so constructing this does nothing.
struct SocketsStarted {};
#endif

// A listening socket on 127.0.0.1 that nobody answers; it tells whether anyone connected.
class Listener {
 public:
  // The comma expression runs Started() before socket(), since fd_ is initialised before the body
  // runs.
  Listener() : fd_((Started(), socket(AF_INET, SOCK_STREAM, 0))) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0 from the value-initialisation, so bind picks a free port, which getsockname
    // then reads back into the URL.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    // Nobody ever accepts, so any connection attempt stays queued in the backlog of 16.
    EXPECT_EQ(listen(fd_, 16), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  const std::string& url() const { return url_; }
  // A connection made on loopback is complete before connect returns.
  bool Contacted() const {
    pollfd pending{fd_, POLLIN, 0};
    // With a zero timeout, poll only reports a connection already queued; POLLIN on a listening
    // socket means one is waiting to be accepted.
    return poll(&pending, 1, 0) > 0;
  }

 private:
  // The function-local static is constructed once per process, by the first Listener, and its
  // construction is thread-safe.
  static void Started() { [[maybe_unused]] static SocketsStarted started; }

  Socket fd_;
  std::string url_;
};

TEST(XmlTransform, NothingReachesTheNetwork) {
  using Attempt = void (*)(const std::string& url);
  // The five attempts: xsl:import, xsl:include, document() in a select, a DTD plus external entity
  // while parsing, and Load of an http URL. Each adds a different file name to the listener's URL.
  const Attempt attempts[] = {
      [](const std::string& url) {
        XmlDocument output;
        Parsed(kSource).TransformNodeToObject(
            Parsed(std::string(kXslStart) + "><xsl:import href=\"" + url + "a.xsl\"/>"
                   "<xsl:template match=\"/\"><r/></xsl:template></xsl:stylesheet>").AsNode(),
            output);
      },
      [](const std::string& url) {
        XmlDocument output;
        Parsed(kSource).TransformNodeToObject(
            Parsed(std::string(kXslStart) + "><xsl:include href=\"" + url + "b.xsl\"/>"
                   "<xsl:template match=\"/\"><r/></xsl:template></xsl:stylesheet>").AsNode(),
            output);
      },
      [](const std::string& url) {
        XmlDocument output;
        Parsed(kSource).TransformNodeToObject(
            Parsed(std::string(kXslStart) + "><xsl:template match=\"/\"><r><xsl:copy-of "
                   "select=\"document('" + url + "c.xml')\"/></r></xsl:template>"
                   "</xsl:stylesheet>").AsNode(),
            output);
      },
      [](const std::string& url) {
        XmlDocument doc;
        doc.LoadXml("<!DOCTYPE r SYSTEM \"" + url + "r.dtd\" [<!ENTITY e SYSTEM \"" + url +
                    "e.xml\">]><r>&e;</r>");
      },
      [](const std::string& url) { XmlDocument().Load(url + "list.xml"); },
  };
  for (size_t i = 0; i < std::size(attempts); ++i) {
    // A fresh listener for each attempt, so a connection is charged to the attempt that made it.
    Listener listener;
    attempts[i](listener.url());
    EXPECT_FALSE(listener.Contacted()) << "attempt " << i;
  }
}

TEST(XmlTransform, OneStylesheetServesManyThreadsAtOnce) {
  XmlDocument stylesheet = Parsed(kNormalise);
  XmlNode stylesheet_node = stylesheet.AsNode();
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  // ready is a start barrier: each thread counts itself in and spins until all four have, so the
  // first transforms, and the stylesheet's compile, run concurrently.
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread puts its own number into its source, so thread 2 expects val "2"; a result
      // carrying another thread's value would mean transforms mixed state.
      std::string value = std::to_string(t);
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();  // first use compiles
      for (int round = 0; round < kRounds; ++round) {
        XmlDocument source;
        XmlDocument output;
        // A failed load, a failed transform or a wrong value each count as one wrong round out of
        // 4 × 50.
        if (!source.LoadXml("<server><metric id=\"Heap\" value=\"" + value + "\"/></server>") ||
            !source.TransformNodeToObject(stylesheet_node, output) ||
            output.DocumentElement().SelectSingleNode("//counter/@val").Value() != value) {
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A stylesheet in lines: line 1 opens it, the top-level elements follow, then the template's
// line and its body (line 3 without top-level elements).
std::string SheetWithBody(const std::string& top_level, const std::string& body) {
  return std::string(kXslStart) + ">\n" + top_level + "<xsl:template match=\"/\">\n" + body +
         "</xsl:template></xsl:stylesheet>";
}

TEST(XmlCompile, FailureNamesTheFileThatFailedItsLineAndTheReason) {
  TempDir dir;
  dir.Write("fine.xsl", SheetWithBody("", "<r/>"));
  std::string broken = dir.Write("broken.xsl", SheetWithBody("", "<r>\n<unclosed>\n</r>"));
  struct Case {
    const char* name;
    std::string top_level;
    std::string body;
    // Empty means the stylesheet must compile.
    std::vector<std::string> error_contains;  // empty: compiles
  } cases[] = {
      {"imports and includes that are there", "<xsl:import href=\"fine.xsl\"/>\n", "<r/>", {}},
      {"missing import", "<xsl:import href=\"missing.xsl\"/>\n", "<r/>",
       FailureParts({"main.xsl line 2", "unable to load", "missing.xsl"}, {"main.xsl: "})},
      {"include of a file with an unclosed tag", "<xsl:include href=\"broken.xsl\"/>\n", "",
       FailureParts({broken + " line 5", "mismatch", "main.xsl line 2"}, {"main.xsl: "})},
      {"instruction without its attribute", "", "<xsl:value-of/>",
       FailureParts({"main.xsl line 3", "select"}, {"main.xsl: "})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Under Wine these faults are never reported, so the failing cases are skipped.
    if (!c.error_contains.empty() && !ProcessorReportsFaults()) continue;
    XmlDocument stylesheet;
    // The stylesheet is loaded from a file so messages can name main.xsl; each case overwrites
    // that file.
    ASSERT_TRUE(stylesheet.Load(dir.Write("main.xsl", SheetWithBody(c.top_level, c.body))));
    // "before" must be emptied when the stylesheet compiles.
    std::string error = "before";
    EXPECT_EQ(CompileStylesheet(stylesheet.DocumentElement(), &error), c.error_contains.empty());
    for (const std::string& part : c.error_contains)
      EXPECT_NE(error.find(part), std::string::npos) << part << " in: " << error;
    if (c.error_contains.empty()) {
      EXPECT_EQ(error, "");
    }
    // The transform meets the same compiled result.
    XmlDocument output;
    std::string transform_error;
    EXPECT_EQ(Parsed("<a/>").TransformNodeToObject(stylesheet.DocumentElement(), output,
                                                   &transform_error),
              c.error_contains.empty());
    if (!c.error_contains.empty()) {
      // The transform's failure text must contain the compile error in full.
      EXPECT_NE(transform_error.find(error), std::string::npos) << transform_error;
    }
  }
}

TEST(XmlTransform, FailureNamesTheStylesheetTheLineAndTheReason) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> error_contains;
  } cases[] = {
      {"undefined variable", "<r><xsl:value-of select=\"$nope\"/></r>",
       FailureParts({"sheet.xsl line 3: ", "nope", "not been declared"}, {"sheet.xsl: ", "nope"})},
      {"xsl:message terminate", "<r>\n<xsl:message terminate=\"yes\">no status here</xsl:message></r>",
       FailureParts({"sheet.xsl line 4: ", "xsl:message: no status here"},
                    {"sheet.xsl: ", "no status here"})},
      {"xsl:message then an error",
       "<xsl:message>looking</xsl:message>\n<xsl:value-of select=\"$nope\"/>",
       FailureParts({"sheet.xsl line 3: ", "xsl:message: looking", "nope"},
                    {"sheet.xsl: ", "nope"})},
  };
  if (!ProcessorReportsFaults()) GTEST_SKIP() << "Wine's MSXML reports no run-time error";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmlDocument stylesheet;
    ASSERT_TRUE(stylesheet.Load(dir.Write("sheet.xsl", SheetWithBody("", c.body))));
    XmlDocument output;
    std::string error;
    EXPECT_FALSE(Parsed("<a/>").TransformNodeToObject(stylesheet.DocumentElement(), output, &error));
    // The failure names the stylesheet by its full path inside the temporary folder.
    EXPECT_NE(error.find(dir.path()), std::string::npos) << error;
    for (const std::string& part : c.error_contains)
      EXPECT_NE(error.find(part), std::string::npos) << part << " in: " << error;
  }
}

TEST(XmlTransform, EachTransformKeepsItsOwnMessages) {
  if (!ProcessorReportsFaults()) GTEST_SKIP() << "Wine's MSXML reports no run-time error";
  // The message includes the source's value, so each failure text belongs to one transform.
  XmlDocument stylesheet = Parsed(SheetWithBody(
      "", "<xsl:message terminate=\"yes\">value <xsl:value-of select=\"/v\"/></xsl:message>"));
  XmlNode stylesheet_node = stylesheet.DocumentElement();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        XmlDocument output;
        std::string error;
        // t * 1000 + round is unique across threads: thread 2, round 7 gives "2007".
        std::string value = std::to_string(t * 1000 + round);
        // A round goes wrong when the transform succeeds, when the error lacks its own message, or
        // when "value" appears a second time, which would mean another transform's message got in.
        if (Parsed("<v>" + value + "</v>").TransformNodeToObject(stylesheet_node, output, &error) ||
            error.find(kMessagePrefix + ("value " + value)) == std::string::npos ||
            error.find("value", error.find("value") + 1) != std::string::npos)
          wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(XmlNamespaces, RemovedFromElementsWithTheDeclarationsNothingUses) {
  // urn:a is the default namespace of the root and is inherited by counter; pm binds urn:b on
  // object; x is used only by an attribute.
  XmlDocument document = Parsed(
      "<PerformanceMonitor xmlns=\"urn:a\"><pm:object xmlns:pm=\"urn:b\" xmlns:x=\"urn:c\" "
      "name=\"JVM\" x:unit=\"MB\"><counter name=\"Heap\"/></pm:object></PerformanceMonitor>");
  std::vector<std::string> removed = document.RemoveElementNamespaces();
  // urn:a is listed once although two elements had it, and urn:b follows in document order.
  EXPECT_EQ(removed, (std::vector<std::string>{"urn:a", "urn:b"}));
  // The prefix pm goes with its namespace and xmlns:pm is dropped; xmlns:x stays because x:unit
  // still uses it, and attributes are untouched.
  EXPECT_EQ(document.DocumentElement().Xml(),
            "<PerformanceMonitor><object xmlns:x=\"urn:c\" name=\"JVM\" x:unit=\"MB\">"
            "<counter name=\"Heap\"/></object></PerformanceMonitor>");
  XmlAttributeTest jvm{"name", "JVM"}, heap{"name", "Heap"};
  // The steps mean /PerformanceMonitor/object[@name="JVM"]/counter[@name="Heap"] and match only
  // because the elements no longer have a namespace.
  XmlPathStep steps[] = {{"PerformanceMonitor", {}}, {"object", {&jvm, 1}}, {"counter", {&heap, 1}}};
  XmlNode counter = document.AsNode().SelectChildPath(steps);
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter.Name(), "counter");
  // SelectChildPath and SelectSingleNode must agree on the same node.
  EXPECT_TRUE(document.AsNode().SelectSingleNode(
                  "/PerformanceMonitor/object[@name=\"JVM\"]/counter[@name=\"Heap\"]") == counter);
  // A document without namespaces stays as it is.
  XmlDocument plain = Parsed("<a><b/></a>");
  uint64_t version = plain.AsNode().TreeVersion();
  EXPECT_TRUE(plain.RemoveElementNamespaces().empty());
  // Without namespaces nothing is changed, and the unchanged tree version confirms it.
  EXPECT_EQ(plain.AsNode().TreeVersion(), version);
}

TEST(XmlChildPath, TreeVersionNamesOneTreeInOneState) {
  XmlDocument document;
  ASSERT_TRUE(document.LoadXml("<a><b name=\"x\"/></a>"));
  XmlNode b = document.DocumentElement().FirstChild();
  uint64_t loaded = b.TreeVersion();
  XmlAttributeTest test{"name", "x"};
  XmlPathStep steps[] = {{"a", {}}, {"b", {&test, 1}}};
  // This lookup builds the indexes without changing the version.
  EXPECT_TRUE(b.SelectChildPath(steps) == b);  // reading changes nothing
  EXPECT_EQ(b.TreeVersion(), loaded);
  XmlDocument other;
  ASSERT_TRUE(other.LoadXml("<a><b name=\"x\"/></a>"));
  // The same text loaded into another document yields another version, since no two trees share
  // one.
  EXPECT_NE(other.AsNode().TreeVersion(), loaded);
  EXPECT_EQ(XmlNode().TreeVersion(), 0u);

  uint64_t last = loaded;
  // Reports whether the version moved since the last call and remembers the new one.
  auto changed = [&] {
    uint64_t now = b.TreeVersion();
    bool different = now != last;
    last = now;
    return different;
  };
  b.SetAttribute("enabled", "1");
  EXPECT_TRUE(changed());
  // Changing a value through the attribute node counts as a change too.
  b.GetAttributeNode("name").SetValue("y");
  EXPECT_TRUE(changed());
  // The earlier lookup indexed b under "x". Now that the value is "y", a lookup for "x" finds
  // nothing.
  EXPECT_FALSE(b.SelectChildPath(steps));  // the index followed the new value
  b.RemoveAttribute("enabled");
  EXPECT_TRUE(changed());
  // Adding a child element also moves the version.
  document.DocumentElement().AppendChild(document.CreateElement("b"));
  EXPECT_TRUE(changed());
}

TEST(XmlChildPath, ReadersOfOneDocumentBuildItsIndexAtOnce) {
  std::string text = "<a>";
  // 2000 children named n0 to n1999 give the index plenty to build.
  for (int i = 0; i < 2000; ++i) text += "<b name=\"n" + std::to_string(i) + "\"/>";
  XmlDocument document;
  ASSERT_TRUE(document.LoadXml(text + "</a>"));
  XmlNode root = document.DocumentElement();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Thread t asks for nt, nt+97 and so on (thread 1 looks up n1, n98, n195), about 21 lookups
      // each. The threads query different values of one index at once, and their first lookups
      // race to build it.
      for (int i = t; i < 2000; i += 97) {
        std::string value = "n" + std::to_string(i);
        XmlAttributeTest test{"name", value};
        XmlPathStep steps[] = {{"a", {}}, {"b", {&test, 1}}};
        XmlNode found = root.SelectChildPath(steps);
        // A round is wrong when nothing is found or the found b carries another name.
        if (!found || found.GetAttribute("name") != value) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace platform::xml
