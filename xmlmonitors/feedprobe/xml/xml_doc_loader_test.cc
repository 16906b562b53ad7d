// The document loader against a real HTTP server through the HTTP transport.
#include "feedprobe/xml/xml_doc_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "feedprobe/common/error_reporting.h"
#include "feedprobe/transport/http_transport.h"
#include "platform/support/message_catalogue.h"
#include "support/program_folder.h"
#include "support/test_server.h"

namespace feedprobe {
namespace {

using platform::xml::XmlDocument;
using platform::xml::XmlNode;
using testing::HasSubstr;
using testing_support::TestServer;

constexpr const char* kToMonitor = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/status">
    <PerformanceMonitor>
      <xsl:for-each select="item"><counter name="{@name}" val="{@v}"/></xsl:for-each>
    </PerformanceMonitor>
  </xsl:template>
</xsl:stylesheet>)";

// Each test gets its own program folder, an HTTP transport created and initialized here, and a
// test server whose "/status" and "/control" routes exist before the test starts it.
class LoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The message file from the stage folder is added to the process catalogue before any loader
    // runs.
    platform::ProcessCatalogue().AddFile(std::string(FEEDPROBE_STAGE_DIR) +
                                         "/dat/vk_mon_xml_msgs");
    ASSERT_EQ(CreateHttpTransport(nullptr, IID_IMonitorTransport, transport_.out_void()),
              platform::S_OK);
    transport_->initialize(0);
    server_.Reply("/status", 200, "<status><item name=\"heap\" v=\"12\"/></status>", "text/xml");
    // "/control" answers OK only when the posted body contains a counter element, so the reply
    // shows whether the text sent was the monitor document.
    server_.Post("/control", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.body.find("<counter") != std::string::npos ? "OK" : "NO",
                           "text/plain");
    });
  }
  // Shutting the transport down here pairs with the initialize call in SetUp.
  void TearDown() override { transport_->shutdown(0); }

  // A loader for the test server.
  void Configure(CXmlDocLoader& loader, bool keep = true) {
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
    // failure here.
    ASSERT_TRUE(loader.CreateParser());
    loader.SetTransport(transport_.get());
    loader.SetServer("127.0.0.1", server_.port(), 0);
    loader.SetKeepConnection(keep);
  }
  // Writes the text to bin/sheet.xsl, which is where loadXMLFromFile resolves "sheet.xsl", and
  // returns the root of holder's document; each test keeps holder declared beside the loader it
  // transforms with.
  XmlNode Stylesheet(CXmlDocLoader& holder, const std::string& text) {
    folder_.Write("bin/sheet.xsl", text);
    std::string error;
    EXPECT_TRUE(loadXMLFromFile("sheet.xsl", holder, error, true)) << error;
    return holder.root_node();
  }

  testing_support::ProgramFolder folder_;
  platform::ComPtr<IMonitorTransport> transport_;
  TestServer server_;
};

TEST_F(LoaderTest, FetchesAndTransformsInPlace) {
  server_.Start();
  CXmlDocLoader sheet, loader;
  XmlNode stylesheet = Stylesheet(sheet, kToMonitor);
  Configure(loader);
  // The target goes through the transport (direct is false), and the stylesheet turns the status
  // document into the monitor document in place.
  ASSERT_TRUE(loader.LoadDocument("/status", stylesheet, false)) << loader.error_text();
  EXPECT_EQ(loader.root_node().Name(), "PerformanceMonitor");
  // The first child is the counter made from the item, whose v of 12 became val.
  EXPECT_EQ(loader.root_node().FirstChild().GetAttribute("val"), "12");
  // raw_text holds the bytes as received, before the transform.
  EXPECT_EQ(loader.raw_text(), "<status><item name=\"heap\" v=\"12\"/></status>");

  // Posting a transformed copy leaves the loader's document as it is.
  std::string reply;
  // The sheet matches only a status root, so transforming the monitor document yields no counter
  // and the server answers NO.
  ASSERT_TRUE(loader.Post("/control", stylesheet, &reply));
  EXPECT_EQ(reply, "NO");  // the monitor document has no <status> for the sheet to match
  // With a null node no transform happens, so the body is the monitor document itself and contains
  // a counter.
  ASSERT_TRUE(loader.Post("/control", XmlNode(), &reply));
  EXPECT_EQ(reply, "OK");
  EXPECT_EQ(loader.root_node().Name(), "PerformanceMonitor");

  // The received text goes with the document, whether it is taken or released.
  std::optional<XmlDocument> taken = loader.TakeDocument();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->DocumentElement().Name(), "PerformanceMonitor");
  // TakeDocument drops the received text along with the document.
  EXPECT_EQ(loader.raw_text(), "");
  ASSERT_TRUE(loader.LoadDocument("/status", stylesheet, false)) << loader.error_text();
  EXPECT_FALSE(loader.raw_text().empty());
  loader.ReleaseDocument();
  EXPECT_EQ(loader.raw_text(), "");
  // After ReleaseDocument the root is empty as well.
  EXPECT_FALSE(loader.root_node());
}

TEST_F(LoaderTest, AnswerThatIsNotXmlFailsWithASnippetAndTheLine) {
  std::string html = "<html><body><p>Error<br>" + std::string(300, 'e') + "</body></html>";
  // These lengths bracket the 256-character snippet: exact fits and is quoted whole, while over is
  // cut to 253 characters plus "...", which is 256 again.
  std::string exact(256, 'a'), over(257, 'b');
  // The item named b is never closed, so the parser fails on the fourth line, where the closing
  // status tag appears.
  std::string unclosed = "<status>\n<item name=\"a\"/>\n<item name=\"b\">\n</status>\n";
  server_.Reply("/html", 200, html, "text/html")
      .Reply("/exact", 200, exact)
      .Reply("/over", 200, over)
      .Reply("/empty", 200, "")
      .Reply("/unclosed", 200, unclosed);
  server_.Start();
  struct Case {
    const char* target;
    std::string snippet;
    int32_t line;
  } cases[] = {{"/html", html.substr(0, 253) + "...", 1},
               {"/exact", exact, 1},
               {"/over", over.substr(0, 253) + "...", 1},
               {"/empty", "", 1},
               {"/unclosed", unclosed, 4}};
  CXmlDocLoader loader;
  Configure(loader);
  // One loader serves every case, so each failure replaces the error of the one before.
  for (const Case& c : cases) {
    EXPECT_FALSE(loader.LoadDocument(c.target, XmlNode(), false)) << c.target;
    EXPECT_EQ(loader.error_kind(), kLoaderParseFailed);
    // The error text names the server as host:port.
    EXPECT_THAT(loader.error_text(), HasSubstr("127.0.0.1:" + std::to_string(server_.port())));
    EXPECT_THAT(loader.error_text(), HasSubstr("begins with: " + c.snippet));
    EXPECT_EQ(loader.error_line(), c.line) << c.target << ": " << loader.error_text();
  }
}

TEST_F(LoaderTest, DocumentOverTheSizeLimitFailsWithTheLimitInItsText) {
  // "<status>" (8) + 2000 + "</status>" (9) = 2017 bytes, the size the error text reports.
  std::string large = "<status>" + std::string(2000, 's') + "</status>";
  server_.Reply("/large", 200, large, "text/xml");
  server_.Start();
  CXmlDocLoader loader;
  Configure(loader);
  // The first load shows the document itself is fine; only the lowered limit makes the second load
  // fail.
  ASSERT_TRUE(loader.LoadDocument("/large", XmlNode(), false)) << loader.error_text();
  // The limit is set on the document the loader holds, and the next load reads into that same
  // document.
  loader.document()->SetMaxDocumentBytes(1000);
  EXPECT_FALSE(loader.LoadDocument("/large", XmlNode(), false));
  EXPECT_EQ(loader.error_kind(), kLoaderParseFailed);
  EXPECT_THAT(loader.error_text(),
              HasSubstr("the document is too large: 2017 bytes, more than the limit of 1000 bytes"));
  EXPECT_THAT(loader.error_text(), HasSubstr("127.0.0.1:" + std::to_string(server_.port())));
}

TEST_F(LoaderTest, KeepConnectionDecidesHowManyConnectionsAreOpened) {
  server_.Start();
  for (bool keep : {true, false}) {
    // The server is shared by both passes, so connections are counted from the value before each
    // pass.
    int before = server_.connections();
    {
      CXmlDocLoader loader;
      Configure(loader, keep);
      // Three loads and one post make four requests: with keep they share one connection, closed
      // when the loader is destroyed; without it each request opens its own.
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(loader.LoadDocument("/status", XmlNode(), false));
      ASSERT_TRUE(loader.Post("/control", XmlNode(), nullptr));
    }
    EXPECT_EQ(server_.connections() - before, keep ? 1 : 4) << keep;
  }
}

TEST_F(LoaderTest, FailedConnectIsRecordedAndTheNextRequestTriesAgain) {
  server_.Reply("/missing", 404, "gone");
  server_.Start();
  CXmlDocLoader loader;
  Configure(loader);
  // An empty host fails as a connect failure (kind 2), not as a bad host.
  loader.SetServer("", server_.port(), 0);
  EXPECT_FALSE(loader.LoadDocument("/status", XmlNode(), false));
  EXPECT_EQ(loader.error_kind(), kLoaderConnectFailed);
  EXPECT_FALSE(loader.error_text().empty());

  // Restoring the host makes the next load connect again, so a failed connect does not leave the
  // loader unusable.
  loader.SetServer("127.0.0.1", server_.port(), 0);
  EXPECT_TRUE(loader.LoadDocument("/status", XmlNode(), false));
  // A 404 reply is a transfer failure (kind 6) whose text contains the status.
  EXPECT_FALSE(loader.LoadDocument("/missing", XmlNode(), false));
  EXPECT_EQ(loader.error_kind(), kLoaderTransferFailed);
  EXPECT_THAT(loader.error_text(), HasSubstr("404"));
}

TEST_F(LoaderTest, ConfiguredFilesMissingOrBroken) {
  CXmlDocLoader loader;
  std::string error;
  // The path leaves bin, and the error quotes folder_.bin() joined with the relative path as
  // given.
  EXPECT_FALSE(loadXMLFromFile("../dat/monitors/none.xsl", loader, error, true));
  EXPECT_THAT(error, HasSubstr(folder_.bin() + "../dat/monitors/none.xsl"));
  EXPECT_THAT(error, HasSubstr("does not exist"));

  folder_.Write("bin/broken.xsl", "<xsl:stylesheet><unclosed></xsl:stylesheet>");
  error.clear();
  EXPECT_FALSE(loadXMLFromFile("broken.xsl", loader, error, true));
  EXPECT_THAT(error, HasSubstr("cannot be loaded"));
  // The failure text includes the kind number.
  EXPECT_THAT(error, HasSubstr("error kind 4"));

  // Without report the caller's text is left as it was.
  error = "kept";
  EXPECT_FALSE(loadXMLFromFile("none.xml", loader, error, false));
  EXPECT_EQ(error, "kept");
  // The failed load still leaves the loader a document, but one with no root element.
  ASSERT_NE(loader.document(), nullptr);
  EXPECT_FALSE(loader.document()->DocumentElement());
}

TEST_F(LoaderTest, TransformThatFailsIsAFailedLoad) {
  std::string log = folder_.root() + "/debug.log";
  // The debug log is sent to a file only while the load runs, so the test can read what was
  // logged.
  setenv("FEEDPROBE_DEBUG_OUTPUT", log.c_str(), 1);
  server_.Start();
  CXmlDocLoader sheet, loader;
  XmlNode stylesheet = Stylesheet(sheet, R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/status">
    <xsl:message terminate="yes">no <xsl:value-of select="name()"/> for us</xsl:message>
  </xsl:template>
</xsl:stylesheet>)xsl");
  Configure(loader);
  EXPECT_FALSE(loader.LoadDocument("/status", stylesheet, false));
  unsetenv("FEEDPROBE_DEBUG_OUTPUT");
  EXPECT_EQ(loader.error_kind(), kLoaderParseFailed);
  EXPECT_THAT(loader.error_text(), HasSubstr(folder_.bin() + "sheet.xsl line 3: "));
  EXPECT_THAT(loader.error_text(), HasSubstr("xsl:message: no status for us"));
  EXPECT_FALSE(loader.root_node());  // the untransformed document is not taken as the result
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  // The log line ends with a carriage return and a line feed.
  EXPECT_THAT(text.str(), HasSubstr("Transformation failed!\r\n"));
  EXPECT_THAT(text.str(), HasSubstr(loader.error_text()));
}

TEST_F(LoaderTest, TransformedDocumentHasNoElementNamespaces) {
  server_.Start();
  CXmlDocLoader sheet, loader;
  // The default namespace urn:acme is put on every literal result element, and the loader strips
  // it.
  XmlNode stylesheet = Stylesheet(sheet, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns="urn:acme">
  <xsl:template match="/status"><PerformanceMonitor><counter name="{item/@name}"/></PerformanceMonitor></xsl:template>
</xsl:stylesheet>)");
  Configure(loader);
  ASSERT_TRUE(loader.LoadDocument("/status", stylesheet, false)) << loader.error_text();
  // urn:acme is on both output elements but is listed once.
  EXPECT_EQ(loader.removed_namespaces(), std::vector<std::string>{"urn:acme"});
  EXPECT_EQ(loader.root_node().Xml(), "<PerformanceMonitor><counter name=\"heap\"/></PerformanceMonitor>");
  // A document loaded without a stylesheet stays as it came.
  server_.Reply("/spaced", 200, "<status xmlns=\"urn:s\"/>", "text/xml");
  ASSERT_TRUE(loader.LoadDocument("/spaced", XmlNode(), false));
  EXPECT_EQ(loader.root_node().Xml(), "<status xmlns=\"urn:s\"/>");
}

TEST_F(LoaderTest, StylesheetResultsThatAreOdd) {
  std::string log = folder_.root() + "/debug.log";
  setenv("FEEDPROBE_DEBUG_OUTPUT", log.c_str(), 1);
  folder_.Write("script.txt", "");
  setenv("FEEDPROBE_UI", ("script:" + folder_.root() + "/script.txt").c_str(), 1);
  server_.Start();
  CXmlDocLoader nothing_sheet, stylesheet_sheet, loader;
  // Matching "/" with an empty template yields a result with no root element.
  XmlNode applies_to_nothing = Stylesheet(nothing_sheet, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"/>
</xsl:stylesheet>)");
  // The result's root element is an element named xsl:stylesheet.
  XmlNode writes_a_stylesheet = Stylesheet(stylesheet_sheet, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><xsl:element name="xsl:stylesheet"/></xsl:template>
</xsl:stylesheet>)");
  Configure(loader);
  // No root element in the result: the load reports false and records nothing.
  EXPECT_FALSE(loader.LoadDocument("/status", applies_to_nothing, false));
  EXPECT_EQ(loader.error_kind(), kLoaderNoError);
  // A stylesheet as result: the warning, and the load still succeeds.
  EXPECT_TRUE(loader.LoadDocument("/status", writes_a_stylesheet, false));
  unsetenv("FEEDPROBE_DEBUG_OUTPUT");
  unsetenv("FEEDPROBE_UI");
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  // The warning is expected in the debug log, matched exactly as the code writes it.
  EXPECT_THAT(text.str(), HasSubstr("requiers MSXML version higher than 2.5."));
}

}  // namespace
}  // namespace feedprobe
