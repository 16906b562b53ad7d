// Start-up of the transport, the configured documents and the extension, through the
// exported functions of staged copies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/os/dynamic_library.h"
#include "platform/os/environment.h"
#include "support/monitor_fixture.h"
#include "support/plugin_copy.h"
#include "support/program_folder.h"

using testing::HasSubstr;
using testing_support::PluginCopy;
using testing_support::ProgramFolder;

namespace {

constexpr const char* kStylesheet = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><PerformanceMonitor/></xsl:template>
</xsl:stylesheet>)";

class Startup : public testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("dat/monitors/list.xsl", kStylesheet);
    folder_.Write("dat/monitors/data.xsl", kStylesheet);
    folder_.Write("dat/monitors/request.xsl", kStylesheet);
    folder_.Write("dat/monitors/broken.xsl", "<xsl:stylesheet><oops></xsl:stylesheet>");
  }
  // InitMonitor with the keys; the failure text goes to text.
  int32_t Init(const std::string& keys, std::string* text = nullptr, int32_t* loaded = nullptr) {
    folder_.WriteMonitorConfig("alpha.ini", "[alpha]\n" + keys);
    if (plugin_) plugin_->Terminate();
    plugin_.reset();  // a copy is replaced only after the old one is unloaded
    plugin_ = std::make_unique<PluginCopy>(folder_, "alpha");
    return plugin_->Init(text, loaded);
  }
  void TearDown() override {
    if (plugin_) plugin_->Terminate();
  }
  ProgramFolder folder_;
  std::unique_ptr<PluginCopy> plugin_;
};

TEST_F(Startup, LoadsAllFourDocumentsAndCreatesTheHttpTransport) {
  folder_.Write("dat/monitors/descriptions.xml", "<descriptions/>");
  int32_t loaded = 99;
  std::string text;
  EXPECT_EQ(Init("DescriptionFile=..\\dat\\monitors\\descriptions.xml\n"
                 "MetricListXSL=../dat/monitors/list.xsl\n"
                 "MetricDataXSL=../dat/monitors/data.xsl\n"
                 "MetricRequestXSL=../dat/monitors/request.xsl\n",
                 &text, &loaded),
            0)
      << text;
  EXPECT_EQ(loaded, 0);
}

TEST(ShippedConfiguration, ExampleStartsWithAllItsDocuments) {
  ProgramFolder folder;
  for (const char* file : {"example.ini", "example-identity.xsl", "example-request.xsl",
                           "example-descriptions.xml"})
    testing_support::CopyFileBytes(std::string(FEEDPROBE_STAGE_DIR) + "/dat/monitors/" + file,
                              folder.monitors() + file);
  PluginCopy plugin(folder, "example");
  std::string text;
  int32_t loaded = 99;
  EXPECT_EQ(plugin.Init(&text, &loaded), 0) << text;
  EXPECT_EQ(loaded, 0);
  plugin.Terminate();
}

TEST_F(Startup, EmptyKeysAndAMissingDescriptionFileAreFine) {
  int32_t loaded = 99;
  EXPECT_EQ(Init("DescriptionFile=../dat/monitors/none.xml\nMetricListXSL=\n", nullptr, &loaded), 0);
  EXPECT_EQ(loaded, 0);
}

TEST_F(Startup, StylesheetFailuresNameTheirStep) {
  struct Case {
    const char* keys;
    const char* location;
    const char* failure;
  } cases[] = {
      {"MetricListXSL=../dat/monitors/none.xsl\n", "(loading metric list XSL)", "does not exist"},
      {"MetricListXSL=../dat/monitors/list.xsl\nMetricDataXSL=../dat/monitors/broken.xsl\n",
       "(InitMonitor)", "cannot be loaded"},
      {"MetricRequestXSL=../dat/monitors/none.xsl\n", "(loading metric control XSL)",
       "does not exist"},
  };
  for (const Case& c : cases) {
    std::string text;
    int32_t loaded = 99;
    EXPECT_EQ(Init(c.keys, &text, &loaded), 2) << c.keys;
    EXPECT_THAT(text, HasSubstr(c.location));
    EXPECT_THAT(text, HasSubstr(c.failure));
    EXPECT_EQ(loaded, 99);
  }
}

// Each stylesheet is compiled at start-up with what it imports and includes; a failure stops
// start-up like a missing stylesheet and names the file that failed, its line and the reason.
TEST_F(Startup, StylesheetsThatDoNotCompileStopStartUp) {
  if (testing_support::UnderWine()) {
    GTEST_SKIP() << "Wine's MSXML compiles every stylesheet without a word: it reports no XSLT "
                    "error, so nothing stops start-up there";
  }
  const std::string open = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)";
  folder_.Write("dat/monitors/parts/unclosed.xsl",
                open + "\n<xsl:template match=\"/\">\n<PerformanceMonitor>\n</xsl:template>\n"
                       "</xsl:stylesheet>");
  folder_.Write("dat/monitors/imports-missing.xsl",
                open + "\n<xsl:import href=\"parts/missing.xsl\"/>\n</xsl:stylesheet>");
  folder_.Write("dat/monitors/includes-unclosed.xsl",
                open + "\n<xsl:include href=\"parts/unclosed.xsl\"/>\n</xsl:stylesheet>");
  folder_.Write("dat/monitors/value-without-select.xsl",
                open + "\n<xsl:template match=\"/\">\n<xsl:value-of/>\n</xsl:template>\n"
                       "</xsl:stylesheet>");
  struct Case {
    std::string keys;
    const char* location;
    std::vector<std::string> failure;
  } cases[] = {
      {"MetricListXSL=../dat/monitors/imports-missing.xsl\n", "(loading metric list XSL)",
       {"imports-missing.xsl cannot be loaded", "imports-missing.xsl line 2",
        "unable to load", "parts/missing.xsl"}},
      {"MetricDataXSL=../dat/monitors/includes-unclosed.xsl\n", "(InitMonitor)",
       {"includes-unclosed.xsl cannot be loaded", "parts/unclosed.xsl line 4",
        "Opening and ending tag mismatch"}},
      {"MetricRequestXSL=../dat/monitors/value-without-select.xsl\n",
       "(loading metric control XSL)",
       {"value-without-select.xsl cannot be loaded", "value-without-select.xsl line 3",
        "select is missing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::string text;
    int32_t loaded = 99;
    EXPECT_EQ(Init(c.keys, &text, &loaded), 2);
    EXPECT_THAT(text, HasSubstr(c.location));
    for (const std::string& part : c.failure) {
#ifdef _WIN32
      // MSXML's reasons are its own and carry no line: the failing file is named all the same.
      if (part.find("cannot be loaded") == std::string::npos) continue;
#endif
      EXPECT_THAT(text, HasSubstr(part));
    }
    EXPECT_EQ(loaded, 99);
  }
  // The same stylesheet with the import in place starts.
  folder_.Write("dat/monitors/parts/missing.xsl", kStylesheet);
  EXPECT_EQ(Init("MetricListXSL=../dat/monitors/imports-missing.xsl\n"), 0);
}

// A local file that is not well-formed is no server's answer: its text names the file, the
// line and the reason.
TEST_F(Startup, MalformedStylesheetNamesTheFileAndLine) {
  std::string text;
  EXPECT_EQ(Init("MetricListXSL=../dat/monitors/broken.xsl\n", &text), 2);
  EXPECT_THAT(text, testing::Not(HasSubstr("The answer of")));
  if (testing_support::UnderWine()) {
    // Wine's MSXML reports a parse error without its line and with the reason "error".
    EXPECT_THAT(text, HasSubstr("broken.xsl: error"));
  } else {
    EXPECT_THAT(text, HasSubstr("broken.xsl, line 1: "));
  }
}

// The trace file exists from start-up on with a line naming the type and its configuration, so
// a quiet plug-in is told from a wrong setting; a type that runs on defaults says so.
TEST_F(Startup, TraceNamesTheTypeAndItsConfiguration) {
  std::string trace = folder_.root() + "/trace.txt";
  testing_support::ScopedEnv output("FEEDPROBE_DEBUG_OUTPUT", trace);
  ASSERT_EQ(Init("SamplingRate=3000\n"), 0);
  std::string content = testing_support::ReadFile(trace);
  EXPECT_THAT(content, HasSubstr("monitor type alpha, configuration file "));
  EXPECT_THAT(content, HasSubstr("alpha.ini"));
  EXPECT_THAT(content, testing::Not(HasSubstr("no section")));

  plugin_->Terminate();
  plugin_.reset();
  folder_.Remove("dat/monitors/alpha.ini");
  folder_.WriteMonitorConfig("XMLMonitorShared.ini", "[beta]\nSamplingRate=1000\n");
  plugin_ = std::make_unique<PluginCopy>(folder_, "alpha");
  ASSERT_EQ(plugin_->Init(), 0);
  EXPECT_THAT(testing_support::ReadFile(trace),
              HasSubstr("XMLMonitorShared.ini has no section [alpha]: every key takes its "
                        "default"));
}

TEST_F(Startup, TransportThatIsNotAClassIdentifier) {
  std::string text;
  EXPECT_EQ(Init("TransportProviderUUID=not-a-class\n", &text), 2);
  EXPECT_THAT(text, HasSubstr("Generic Monitor"));
  EXPECT_THAT(text, HasSubstr("loading transport provider UUID"));
  // A well-formed identifier nobody registered fails the same way.
  platform::SetEnvironmentValue("FEEDPROBE_REGISTRY", (folder_.root() + "/registry").c_str());
  EXPECT_EQ(Init("TransportProviderUUID={11111111-2222-3333-4444-555555555555}\n", &text), 2);
  platform::SetEnvironmentValue("FEEDPROBE_REGISTRY", nullptr);
}

TEST_F(Startup, ExtensionLibraryThatCannotBeLoadedIsSilent) {
  const std::string extension = std::string("test_extension") + platform::kDynamicLibrarySuffix;
  EXPECT_EQ(Init("ExtensionDll=no-such-" + extension + "\n"), 0);
  testing_support::CopyFileBytes(std::string(FEEDPROBE_TEST_FIXTURES_DIR) + "/" + extension,
                            folder_.bin() + extension);
  EXPECT_EQ(Init("ExtensionDll=" + extension + "\n"), 0);
}

TEST_F(Startup, SmallEntryPoints) {
  ASSERT_EQ(Init("SamplingRate=3000\n"), 0);
  auto set_rate = plugin_->Get<decltype(::SetMonitorRate)>("SetMonitorRate");
  struct Step {
    uint32_t proposed;
    int32_t result;
    uint32_t after;
  } steps[] = {{1000, 0, 3000}, {5000, -1, 5000}, {3000, 0, 5000}, {5000, -1, 5000}};
  for (const Step& step : steps) {
    uint32_t rate = step.proposed;
    EXPECT_EQ(set_rate(&rate), step.result) << step.proposed;
    EXPECT_EQ(rate, step.after);
  }
  // A text the plug-in allocated is released once (AddressSanitizer would report a second
  // release or a leak); the pointer is left null, so a second call does nothing.
  auto free_text = plugin_->Get<decltype(::FreeMonitorStringAllocation)>("FreeMonitorStringAllocation");
  HostLoginRecord login{};
  std::strcpy(login.machine_name, "srv");
  char* text = nullptr;
  ASSERT_EQ(plugin_->Get<decltype(::GetUserDataStr)>("GetUserDataStr")(&login, nullptr, &text), 1);
  ASSERT_NE(text, nullptr);
  free_text(&text);
  EXPECT_EQ(text, nullptr);
  free_text(&text);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
