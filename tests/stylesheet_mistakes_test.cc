// Mistakes an author of a monitor type makes in its stylesheets, through the exported functions
// of a staged copy against a real HTTP server: each one ends in a text or trace line that names
// its cause instead of a silent "no value".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/monitor_fixture.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::kHeapId;
using testing_support::kThreadsId;
using testing_support::MonitorFixture;
using testing_support::ReadFile;
using testing_support::ScopedEnv;

namespace {

const std::string kOpen =
    R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform")";

// A stylesheet whose template (line 2) runs the instruction on line 3.
std::string FailingStylesheet(const std::string& instruction) {
  return kOpen + ">\n<xsl:template match=\"/\">\n" + instruction +
         "\n</xsl:template>\n</xsl:stylesheet>";
}

// Copies the document with every element put into a namespace: the default one declared on the
// stylesheet, or one with a prefix.
std::string NamespacingStylesheet(const std::string& declaration, const std::string& prefix) {
  return kOpen + " " + declaration + R"xsl(>
  <xsl:template match="*"><xsl:element name=")xsl" + prefix + R"xsl({local-name()}"><xsl:apply-templates select="@*|node()"/></xsl:element></xsl:template>
  <xsl:template match="@*"><xsl:copy/></xsl:template>
</xsl:stylesheet>)xsl";
}

// Calls GetNewData until it reports a failed pass (2) or the limit passes.
int32_t WaitForFailure(MonitorFixture& fixture, const std::string& id, std::string* text) {
  int32_t result = -1;
  for (int i = 0; i < 250 && result != 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    result = fixture.NewData(id, fixture.host(), nullptr, text);
  }
  return result;
}

// A transform that fails is a failed load: `test` fails for the list, GetNewData reports the
// data pass once, each with a text naming the stylesheet file, the line and the reason.
TEST(StylesheetMistakes, TransformThatFailsNamesTheStylesheetLineAndReason) {
  if (testing_support::UnderWine()) {
    GTEST_SKIP() << "Wine's MSXML reports no XSLT error: a failing transform gives an empty "
                    "document there, which the loader takes for a document without counters";
  }
  struct Case {
    const char* name;
    const char* key;
    std::string stylesheet;
    std::vector<std::string> failure;
  } cases[] = {
      {"list: undefined variable", "MetricListXSL",
       FailingStylesheet(R"(<PerformanceMonitor><xsl:value-of select="$status"/></PerformanceMonitor>)"),
       {"Variable 'status' has not been declared"}},
      {"list: xsl:message terminate", "MetricListXSL",
       FailingStylesheet(R"(<xsl:message terminate="yes">no counters here</xsl:message>)"),
       {"xsl:message: no counters here"}},
      {"data: xsl:message terminate", "MetricDataXSL",
       FailingStylesheet(R"(<xsl:message terminate="yes">no status in this answer</xsl:message>)"),
       {"xsl:message: no status in this answer"}},
      {"data: undefined variable", "MetricDataXSL",
       FailingStylesheet(R"(<PerformanceMonitor><xsl:value-of select="$status"/></PerformanceMonitor>)"),
       {"Variable 'status' has not been declared"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    fixture.ServeSample();
    fixture.UseStylesheet(c.key, "failing.xsl", c.stylesheet);
    ASSERT_EQ(fixture.Start("SamplingRate=100\n"), 0);
    std::string text;
    bool list = std::string(c.key) == "MetricListXSL";
    if (list) {
      EXPECT_EQ(fixture.Test(fixture.host(), nullptr, &text), 1);
    } else {
      EXPECT_EQ(fixture.Test(fixture.host(), nullptr, &text), 0) << text;
      ASSERT_EQ(fixture.Activate(kHeapId, fixture.host()), 0);
      EXPECT_EQ(WaitForFailure(fixture, kHeapId, &text), 2);
    }
#ifdef _WIN32
    // MSXML names the stylesheet with its own reasons and without a line.
    EXPECT_THAT(text, HasSubstr("dat/monitors/failing.xsl"));
#else
    EXPECT_THAT(text, HasSubstr("dat/monitors/failing.xsl line 3: "));
    for (const std::string& part : c.failure) EXPECT_THAT(text, HasSubstr(part));
#endif
    if (!list) {
      // Reported once; the next failed passes give the same result without the text.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(fixture.NewData(kHeapId, fixture.host(), nullptr, &text), 2);
      EXPECT_EQ(text, "");
    }
  }
}

// Output in a namespace is read as if it had none: the identity paths stay those of the plain
// document, and values arrive.
TEST(StylesheetMistakes, OutputInANamespaceStillGivesValues) {
  struct Case {
    const char* name;
    std::string stylesheet;
  } cases[] = {
      {"default namespace", NamespacingStylesheet(R"(xmlns="urn:acme:perf")", "")},
      {"prefixed namespace", NamespacingStylesheet(R"(xmlns:pm="urn:acme:perf")", "pm:")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFixture fixture;
    fixture.ServeSample();
    fixture.UseStylesheet("MetricListXSL", "list.xsl", c.stylesheet);
    fixture.UseStylesheet("MetricDataXSL", "data.xsl", c.stylesheet);
    ASSERT_EQ(fixture.Start("SamplingRate=100\n"), 0);
    std::string text;
    ASSERT_EQ(fixture.Activate(kHeapId, fixture.host(), nullptr, &text), 0) << text;
    SampleRecord record{};
    ASSERT_EQ(fixture.WaitForValue(kHeapId, fixture.host(), &record), 0);
    EXPECT_DOUBLE_EQ(record.value, 12.5);
  }
}

// The trace of a data pass counts the active counters found and names those the data does not
// hold (another class in the data) and those without a value (an attribute the server does not
// send); the list pass names identity paths that several counters share.
TEST(StylesheetMistakes, TraceNamesTheCountersThatGetNoValue) {
  MonitorFixture fixture;
  fixture.ServeSample(R"(<PerformanceMonitor>
  <object name="JVM">
    <counter name="Heap" class="Memory"/>
    <counter name="Threads"/>
    <counter name="Threads"/>
  </object>
</PerformanceMonitor>)");
  fixture.SetData(R"(<PerformanceMonitor><object name="JVM">
    <counter name="Heap" class="memory" val="12.5"/>
    <counter name="Threads" value="7"/>
  </object></PerformanceMonitor>)");
  const std::string trace = fixture.folder().root() + "/trace.txt";
  ScopedEnv debug("FEEDPROBE_DEBUG_OUTPUT", trace);
  ASSERT_EQ(fixture.Start("SamplingRate=100\n"), 0);
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host()), 0);
  ASSERT_EQ(fixture.Activate(kThreadsId, fixture.host()), 0);
  const std::string counted = "alpha: data pass found 1 of 2 active counters\r\n";
  for (int i = 0; i < 250 && ReadFile(trace).find(counted) == std::string::npos; ++i) {
    fixture.NewData(kHeapId, fixture.host(), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string lines = ReadFile(trace);
  EXPECT_THAT(lines, HasSubstr(counted));
  EXPECT_THAT(lines, HasSubstr("alpha: not in the data: id=" + std::string(kHeapId) + "\r\n"));
  EXPECT_THAT(lines, Not(HasSubstr("alpha: not in the data: id=" + std::string(kThreadsId))));
  EXPECT_THAT(lines, HasSubstr("alpha: registerMeasurement id=" + std::string(kThreadsId) +
                               " value=<empty>"));
  EXPECT_THAT(lines, HasSubstr("alpha: more than one counter of the metric list has the "
                               "identity path " +
                               std::string(kThreadsId) + ";"));
  EXPECT_THAT(lines, Not(HasSubstr("identity path " + std::string(kHeapId))));
}

}  // namespace
