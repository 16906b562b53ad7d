// The stylesheets of the shipped nginx-rtmp and php-fpm types on each platform's XML engine
// (libxslt here, MSXML in the Windows build): small documents in the products' own forms,
// served on 127.0.0.1, read through the plug-in as a host reads them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/monitor_fixture.h"

using testing_support::MonitorFixture;
using testing_support::ReadFile;

namespace {

// The RTMP module's statistics page with two rtmp server blocks that both have an application
// "live", a published stream and an application without live streaming.
const char kRtmpStat[] = R"(<?xml version="1.0" encoding="utf-8" ?>
<rtmp>
<nginx_version>1.22.1</nginx_version>
<nginx_rtmp_version>1.1.4</nginx_rtmp_version>
<built>Feb 13 2023 11:56:56</built>
<pid>26501</pid>
<uptime>57</uptime>
<naccepted>3</naccepted>
<bw_in>8160</bw_in>
<bytes_in>9876543210123</bytes_in>
<bw_out>0</bw_out>
<bytes_out>409</bytes_out>
<server>
<application>
<name>live</name>
<live>
<stream>
<name>camera-1</name>
<time>1996</time><bw_in>8000</bw_in>
<bytes_in>40000</bytes_in>
<bw_out>0</bw_out>
<bytes_out>0</bytes_out>
<bw_audio>4000</bw_audio>
<bw_video>4000</bw_video>
<client><id>2</id><address>127.0.0.1</address><time>2053</time><flashver>FMLE/3.0</flashver><dropped>0</dropped><avsync>0</avsync><timestamp>800</timestamp><publishing/><active/></client>
<meta><video><width>0</width><height>0</height><frame_rate>0</frame_rate><codec>Sorenson-H263</codec></video><audio><codec>MP3</codec><channels>2</channels><sample_rate>44100</sample_rate></audio></meta>
<nclients>1</nclients>
<publishing/>
<active/>
</stream>
<nclients>1</nclients>
</live>
</application>
<application>
<name>archive</name>
</application>
</server>
<server>
<application>
<name>live</name>
<live>
<nclients>4</nclients>
</live>
</application>
</server>
</rtmp>)";

// A pool's status page with its processes (?xml&full).
const char kPoolStatus[] = R"(<?xml version="1.0" ?>
<status>
<pool>www</pool>
<process-manager>static</process-manager>
<start-time>1797133183</start-time>
<start-since>63</start-since>
<accepted-conn>5</accepted-conn>
<listen-queue>0</listen-queue>
<max-listen-queue>0</max-listen-queue>
<listen-queue-len>4096</listen-queue-len>
<idle-processes>1</idle-processes>
<active-processes>1</active-processes>
<total-processes>2</total-processes>
<max-active-processes>2</max-active-processes>
<max-children-reached>0</max-children-reached>
<slow-requests>1</slow-requests>
<processes>
<process><pid>28364</pid><state>Idle</state><start-time>1797133183</start-time><start-since>63</start-since><requests>2</requests><request-duration>313</request-duration><request-method>GET</request-method><request-uri>/hello.php</request-uri><content-length>0</content-length><user>-</user><script>/tmp/hello.php</script><last-request-cpu>0.00</last-request-cpu><last-request-memory>2097152</last-request-memory></process>
<process><pid>28366</pid><state>Running</state><start-time>1797133183</start-time><start-since>63</start-since><requests>2</requests><request-duration>95</request-duration><request-method>GET</request-method><request-uri>/status?xml&amp;full</request-uri><content-length>0</content-length><user>-</user><script>-</script><last-request-cpu>0.00</last-request-cpu><last-request-memory>0</last-request-memory></process>
</processes>
</status>)";

// A counter of a nested component: the path of objects as (name, class) pairs.
std::string CounterId(const std::vector<std::pair<std::string, std::string>>& objects, const std::string& counter) {
  std::string id = "/PerformanceMonitor";
  for (const auto& [name, kind] : objects) {
    id += "/object[";
    if (!name.empty()) id += "(@name=\"" + name + "\") and ";
    id += "(@class=\"" + kind + "\")]";
  }
  return id + "/counter[(@name=\"" + counter + "\")]";
}

struct ExpectedValue {
  std::string id;
  double value;
};

// Serves the document as list and data through the shipped type's stylesheets and expects the
// values.
void ExpectValues(const std::string& type, const std::string& shared_stylesheet, const std::string& document,
                  const std::vector<ExpectedValue>& expected) {
  MonitorFixture fixture(type);
  const std::string shipped = std::string(FEEDPROBE_STAGE_DIR) + "/dat/monitors/";
  for (const std::string& file : {shared_stylesheet, std::string("monitor-output.xsl")})
    fixture.folder().WriteMonitorConfig(file, ReadFile(shipped + file));
  for (const char* pass : {"list", "data"}) {
    const std::string file = type + "-" + pass + ".xsl";
    fixture.UseStylesheet(std::string("Metric") + (pass[0] == 'l' ? "List" : "Data") + "XSL", file,
                          ReadFile(shipped + file));
  }
  fixture.ServeSample(document);
  fixture.SetData(document);
  ASSERT_EQ(fixture.Start("SamplingRate=100\n"), 0);
  for (const ExpectedValue& counter : expected) {
    ASSERT_EQ(fixture.Activate(counter.id, fixture.host()), 0) << counter.id;
    SampleRecord record{};
    ASSERT_EQ(fixture.WaitForValue(counter.id, fixture.host(), &record), 0) << counter.id;
    EXPECT_DOUBLE_EQ(record.value, counter.value) << counter.id;
  }
}

TEST(ShippedStylesheets, NginxRtmpServerApplicationsOfEachBlockAndStreams) {
  ExpectValues("nginx-rtmp", "nginx-rtmp-stat.xsl", kRtmpStat,
               {{CounterId({{"", "Server"}}, "bytes_in"), 9876543210123.0},
                {CounterId({{"", "Server"}}, "naccepted"), 3},
                {CounterId({{"", "Applications"}, {"live", "Application"}}, "nclients"), 1},
                {CounterId({{"", "Applications"}, {"live (server 2)", "Application"}}, "nclients"), 4},
                {CounterId({{"", "Applications"}, {"live", "Application"}, {"camera-1", "Stream"}}, "bytes_in"), 40000},
                {CounterId({{"", "Applications"}, {"live", "Application"}, {"camera-1", "Stream"}}, "bw_video"), 4000},
                {CounterId({{"", "Applications"}, {"live", "Application"}, {"camera-1", "Stream"}}, "publishing"), 1}});
}

TEST(ShippedStylesheets, PhpFpmPoolAndProcessesByTheirPlace) {
  ExpectValues("php-fpm", "php-fpm-status.xsl", kPoolStatus,
               {{CounterId({{"www", "Pool"}}, "accepted-conn"), 5},
                {CounterId({{"www", "Pool"}}, "listen-queue-len"), 4096},
                {CounterId({{"www", "Pool"}}, "slow-requests"), 1},
                {CounterId({{"www", "Pool"}, {"", "Processes"}, {"1", "Process"}}, "pid"), 28364},
                {CounterId({{"www", "Pool"}, {"", "Processes"}, {"1", "Process"}}, "busy"), 0},
                {CounterId({{"www", "Pool"}, {"", "Processes"}, {"2", "Process"}}, "pid"), 28366},
                {CounterId({{"www", "Pool"}, {"", "Processes"}, {"2", "Process"}}, "busy"), 1},
                {CounterId({{"www", "Pool"}, {"", "Processes"}, {"1", "Process"}}, "last-request-memory"), 2097152}});
}

}  // namespace
