// Servers that publish JSON or the Prometheus text format, read through stylesheets as XML
// servers are, and the extra request headers of a monitor type, end to end against real
// servers on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/monitor_fixture.h"

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing_support::MonitorFixture;
using testing_support::ReadFile;
using testing_support::ScopedEnv;

namespace {

// Counters of the "cache" map, whatever the document's values.
const char kJsonStylesheet[] = R"(<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:fn="http://www.w3.org/2005/xpath-functions" exclude-result-prefixes="fn">
  <xsl:template match="/fn:map">
    <PerformanceMonitor><object name="Cache">
      <xsl:for-each select="fn:map[@key='cache']/fn:number">
        <counter name="{@key}" val="{.}"/>
      </xsl:for-each>
    </object></PerformanceMonitor>
  </xsl:template>
</xsl:stylesheet>)";
// Id of the "hits" counter that kJsonStylesheet builds from the numbers of the document's "cache"
// map, inside the object named "Cache".
const char kHitsId[] = R"(/PerformanceMonitor/object[(@name="Cache")]/counter[(@name="hits")])";

// One counter per CPU mode, with the family's help as its description.
const char kPrometheusStylesheet[] = R"(<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/metrics">
    <PerformanceMonitor><object name="CPU">
      <xsl:for-each select="family[@name='node_cpu_seconds_total']/sample">
        <counter name="{label[@name='mode']}" val="{@value}" desc="{../@help}"/>
      </xsl:for-each>
    </object></PerformanceMonitor>
  </xsl:template>
</xsl:stylesheet>)";
// Id of the counter that kPrometheusStylesheet builds from the sample labelled mode="idle".
const char kIdleId[] = R"(/PerformanceMonitor/object[(@name="CPU")]/counter[(@name="idle")])";

// Builds a two-sample text for one counter family in which only the idle value varies, so the list
// and data documents differ in that one line; the HELP line is what the stylesheet reads as the
// counter's description.
std::string PrometheusText(const std::string& idle) {
  return "# HELP node_cpu_seconds_total Seconds the CPUs spent in each mode.\n"
         "# TYPE node_cpu_seconds_total counter\n"
         "node_cpu_seconds_total{cpu=\"0\",mode=\"idle\"} " + idle + "\n"
         "node_cpu_seconds_total{cpu=\"0\",mode=\"user\"} 3.5\n";
}

// Installs one stylesheet under both configuration keys, so list and data documents pass through
// the same transform; the tests call it before Start.
void UseBothStylesheets(MonitorFixture& fixture, const char* stylesheet) {
  fixture.UseStylesheet("MetricListXSL", "list.xsl", stylesheet);
  fixture.UseStylesheet("MetricDataXSL", "data.xsl", stylesheet);
}

// Activates the counter and waits for the value the host gets.
void ExpectValue(MonitorFixture& fixture, const char* id, double expected) {
  // These ASSERTs end only this helper on failure, not the calling test, so a caller that goes on
  // after a failed activation just adds further failures.
  ASSERT_EQ(fixture.Activate(id, fixture.host()), 0);
  SampleRecord record{};
  ASSERT_EQ(fixture.WaitForValue(id, fixture.host(), &record), 0);
  EXPECT_DOUBLE_EQ(record.value, expected);
}

// Each case builds its own fixture, so the format keys and stylesheets of one case never reach the
// other.
TEST(DocumentFormats, JsonAndPrometheusServersDeliverValues) {
  struct Case {
    const char* format;
    const char* stylesheet;
    std::string list;
    std::string data;
    const char* id;
    double value;
  } cases[] = {
      {"json", kJsonStylesheet, R"({"cache":{"hits":1,"misses":0}})",
       R"({"cache":{"hits":18446744073709551615,"misses":2}})", kHitsId, 18446744073709551615.0},
      {"prometheus", kPrometheusStylesheet, PrometheusText("1"), PrometheusText("1234.5"), kIdleId,
       1234.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    MonitorFixture fixture;
    UseBothStylesheets(fixture, c.stylesheet);
    fixture.ServeSample(c.list);
    fixture.SetData(c.data);
    std::string format = c.format;
    ASSERT_EQ(fixture.Start("SamplingRate=100\nListFormat=" + format + "\nDataFormat=" + format +
                            "\n"),
              0);
    ExpectValue(fixture, c.id, c.value);
  }
}

TEST(DocumentFormats, DebugFilesAreReadInTheConfiguredFormat) {
  MonitorFixture fixture;
  UseBothStylesheets(fixture, kJsonStylesheet);
  // The debug files stand in for both routes: the value 77 can come only from data.json, since the
  // served route is never set up, and the check below confirms /data is never requested.
  fixture.folder().Write("list.json", R"({"cache":{"hits":1}})");
  fixture.folder().Write("data.json", R"({"cache":{"hits":77}})");
  std::string root = fixture.folder().root();
  // ListFormat is lower case and DataFormat upper case, so start-up must accept either spelling of
  // the format name.
  ASSERT_EQ(fixture.Start("SamplingRate=100\nListFormat=json\nDataFormat=JSON\nDebugMode=1\n"
                          "DebugListFile=" + root + "/list.json\nDebugDataFile=" + root +
                          "/data.json\n"),
            0);
  ExpectValue(fixture, kHitsId, 77);
  EXPECT_EQ(fixture.RequestsFor("/data"), 0);
}

// A data document that does not parse fails the pass as bad XML does: the server, the line,
// the reason and the start of the text, handed to the host once.
TEST(DocumentFormats, UnparsableDataIsReportedOnceLikeBadXml) {
  MonitorFixture fixture;
  UseBothStylesheets(fixture, kJsonStylesheet);
  fixture.ServeSample(R"({"cache":{"hits":1}})");
  // The comma after 2 leaves an object member without a name on the document's second line, which
  // is the line the expected message names.
  fixture.SetData("{\"cache\":\n {\"hits\": 2,}}");
  ASSERT_EQ(fixture.Start("SamplingRate=100\nListFormat=json\nDataFormat=json\n"), 0);
  ASSERT_EQ(fixture.Activate(kHitsId, fixture.host()), 0);
  SampleRecord record{};
  std::string text;
  int32_t result = 0;
  // Polls until the first failure text arrives and sleeps only while none has come, so result
  // holds the code of the call that delivered the text.
  for (int i = 0; i < 200 && text.empty(); ++i) {
    result = fixture.NewData(kHitsId, fixture.host(), &record, &text);
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(result, 0);
  // The host is matched without its port, so the check holds whether the text shows the address
  // with a port or without one.
  EXPECT_THAT(text, AllOf(HasSubstr(fixture.host().substr(0, fixture.host().find(':'))),
                          HasSubstr("JSON: Missing a name for object member at line 2"),
                          HasSubstr("{\"cache\":")));
  // A second call hands over no text: the failure was reported once.
  std::string again;
  fixture.NewData(kHitsId, fixture.host(), &record, &again);
  EXPECT_EQ(again, "");
}

TEST(DocumentFormats, AnUnknownFormatStopsStartUp) {
  MonitorFixture fixture;
  fixture.ServeSample();
  std::string failure;
  // The failure must name the key, the refused value and the list of accepted formats.
  EXPECT_NE(fixture.Start("DataFormat=yaml\n", &failure), 0);
  EXPECT_THAT(failure, AllOf(HasSubstr("DataFormat"), HasSubstr("yaml"),
                             HasSubstr("xml, json, prometheus")));
}

// A server that answers only requests carrying its API key.
class KeyedServer {
 public:
  // Both routes record the X-Api-Key they receive and refuse with 401 unless it equals kSecret.
  // The handlers capture this, so they write keys_ through this object, and the mutex guards keys_
  // because handlers run on server threads while keys() runs on the test thread.
  explicit KeyedServer(MonitorFixture& fixture) {
    auto answer = [this](const std::string& body) {
      return [this, body](const httplib::Request& request, httplib::Response& response) {
        std::string key = request.get_header_value("X-Api-Key");
        {
          std::lock_guard<std::mutex> lock(mutex_);
          keys_.push_back(key);
        }
        // A request without the header gives an empty key, which also differs from kSecret and
        // gets 401.
        if (key != kSecret) {
          response.status = 401;
          response.set_content("no key", "text/plain");
          return;
        }
        response.set_content(body, "application/json");
      };
    };
    fixture.server().Get("/list", answer(R"({"cache":{"hits":1}})"));
    fixture.server().Get("/data", answer(R"({"cache":{"hits":5}})"));
  }
  // Returns a copy taken under the lock, so the caller can iterate while handlers keep appending.
  std::vector<std::string> keys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_;
  }
  static constexpr const char* kSecret = "s3cret-value-42";

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> keys_;
};

TEST(RequestHeaders, EveryRequestCarriesThem) {
  MonitorFixture fixture;
  UseBothStylesheets(fixture, kJsonStylesheet);
  KeyedServer server(fixture);
  ASSERT_EQ(fixture.Start(std::string("SamplingRate=100\nListFormat=json\nDataFormat=json\n"
                                       "RequestHeader1=X-Api-Key: ") +
                          KeyedServer::kSecret + "\nRequestHeader2=X-Extra: 1\n"
                                                 "RequestHeader4=X-Not-Read: 1\n"),
            0);
  ExpectValue(fixture, kHitsId, 5);
  std::vector<std::string> keys = server.keys();
  // At least the list request and one data request must have arrived, and every request, not just
  // the first, must carry the configured value.
  ASSERT_GE(keys.size(), 2u);
  for (const std::string& key : keys) EXPECT_EQ(key, KeyedServer::kSecret);
}

TEST(RequestHeaders, ValuesNeverAppearInFailureTextsOrTheTrace) {
  MonitorFixture fixture;
  UseBothStylesheets(fixture, kJsonStylesheet);
  KeyedServer server(fixture);
  const std::string trace = fixture.folder().root() + "/trace.txt";
  ScopedEnv debug("FEEDPROBE_DEBUG_OUTPUT", trace);
  // The wrong value still travels to the server, which answers 401; the checks below require that
  // it shows up nowhere the host or the trace can see.
  const std::string wrong = "wrong-secret-77";
  ASSERT_EQ(fixture.Start("SamplingRate=100\nListFormat=json\nDataFormat=json\n"
                          "RequestHeader1=X-Api-Key: " + wrong +
                          "\n"),
            0);
  std::string text;
  EXPECT_NE(fixture.Test(fixture.host(), nullptr, &text), 0);
  EXPECT_THAT(text, AllOf(HasSubstr("401"), Not(HasSubstr(wrong))));
  // The data pass fails the same way, and its text reaches the host through GetNewData.
  ASSERT_EQ(fixture.Activate(kHitsId, fixture.host()), 0);
  SampleRecord record{};
  text.clear();
  for (int i = 0; i < 200 && text.empty(); ++i) {
    fixture.NewData(kHitsId, fixture.host(), &record, &text);
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_THAT(text, AllOf(HasSubstr("401"), Not(HasSubstr(wrong))));
  // The first recorded key proves the value was sent, so its absence from the texts is not merely
  // because no header was sent.
  EXPECT_EQ(server.keys().front(), wrong);  // it was sent
  EXPECT_THAT(ReadFile(trace), Not(HasSubstr(wrong)));
}

TEST(RequestHeaders, AMalformedLineStopsStartUpWithoutShowingIt) {
  // A line with no colon, one with an empty name, and one whose name contains a space;
  // RequestHeader1 is well formed, so the failure must point at RequestHeader2 and hide its value.
  const char* lines[] = {"X-Api-Key s3cret-no-colon", ": s3cret-no-name", "Bad Name: s3cret-x"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    MonitorFixture fixture;
    fixture.ServeSample();
    std::string failure;
    EXPECT_NE(fixture.Start(std::string("RequestHeader1=X-Fine: 1\nRequestHeader2=") + line + "\n",
                            &failure),
              0);
    EXPECT_THAT(failure, AllOf(HasSubstr("RequestHeader2"), Not(HasSubstr("s3cret"))));
  }
}

}  // namespace
