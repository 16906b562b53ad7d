// The stylesheets of the shipped icecast, monit, nginx-rtmp and php-fpm types through the
// plug-in's own XML engine (libxml2/libxslt on Linux, the Windows build's engine on Windows),
// against small documents in the products' own forms served on 127.0.0.1: the values a host gets
// for chosen counters, with what the real products write beyond the tests against them (a
// quotation mark in a mount point, a mount point without a source, 64-bit byte counts, a process
// that is not running, Monit's ISO-8859-1 declaration, two rtmp server blocks with an
// application of the same name, pool processes named by their place).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/monitor_fixture.h"

using testing_support::MonitorFixture;
using testing_support::ReadFile;

namespace {

// A mount point whose name holds quotation marks (escaped as &quot; in the attribute), a second
// mount with only a listener count, and total_bytes_read above 2^32, so a 32-bit value would wrap.
// The root and the first mount both report 2 listeners, so only the path tells the expected values
// apart.
const char kIcecastStats[] =
    R"(<?xml version="1.0"?>
<icestats><admin>icemaster@localhost</admin><client_connections>12</client_connections><clients>3</clients>)"
    R"(<connections>15</connections><file_connections>2</file_connections><host>127.0.0.1</host>)"
    R"(<listener_connections>9</listener_connections><listeners>2</listeners><location>Earth</location>)"
    R"(<server_id>Icecast 2.4.4</server_id><server_start>Sun, 13 Dec 2026 03:38:28 +0000</server_start>)"
    R"(<source_client_connections>1</source_client_connections><source_relay_connections>0</source_relay_connections>)"
    R"(<source_total_connections>1</source_total_connections><sources>1</sources><stats>0</stats>)"
    R"(<stats_connections>0</stats_connections>)"
    R"(<source mount="/jazz &quot;live&quot;.mp3"><genre>various</genre><listener_peak>4</listener_peak>)"
    R"(<listeners>2</listeners><listenurl>http://127.0.0.1:8000/jazz "live".mp3</listenurl>)"
    R"(<max_listeners>unlimited</max_listeners><public>0</public><server_name>Jazz</server_name>)"
    R"(<server_type>audio/mpeg</server_type><slow_listeners>1</slow_listeners><source_ip>127.0.0.1</source_ip>)"
    R"(<total_bytes_read>4294967296123</total_bytes_read><total_bytes_sent>50617</total_bytes_sent></source>)"
    R"(<source mount="/fallback.ogg"><listeners>0</listeners><max_listeners>unlimited</max_listeners></source>)"
    R"(</icestats>)";

// Declares ISO-8859-1 rather than UTF-8. The expectations place the type-5 service web1 under
// Systems, the type-3 services under Processes (stopped-worker has nothing but a status of 4096)
// and the type-4 service backend under Hosts, with two ports, one of them at response time -1. The
// write total 123456789012 under bytesgeneric exceeds 32 bits and is expected as write-bytes,
// while the total 4096 under bytes is expected as write-bytes-disk.
const char kMonitStatus[] =
    R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<monit><server><id>fbfe203bc9f3fee180ae4dda56ffb531</id><version>5.33.0</version><uptime>4</uptime>)"
    R"(<poll>30</poll><localhostname>web1</localhostname><httpd><address>127.0.0.1</address><port>2812</port>)"
    R"(<ssl>0</ssl></httpd></server><platform><name>Linux</name><cpu>2</cpu><memory>24683612</memory>)"
    R"(<swap>0</swap></platform>)"
    R"(<service type="5"><name>web1</name><status>0</status><monitor>1</monitor>)"
    R"(<filedescriptors><allocated>1145</allocated><unused>0</unused><maximum>2466117</maximum></filedescriptors>)"
    R"(<system><load><avg01>4.53</avg01><avg05>1.69</avg05><avg15>1.44</avg15></load><cpu><user>91.0</user>)"
    R"(<system>9.0</system><nice>0.0</nice><wait>0.2</wait><steal>0.0</steal></cpu><memory><percent>8.7</percent>)"
    R"(<kilobyte>2149192</kilobyte></memory><swap><percent>0.0</percent><kilobyte>0</kilobyte></swap></system>)"
    R"(</service>)"
    R"(<service type="3"><name>nginx</name><status>0</status><monitor>1</monitor><pid>28007</pid><uptime>7</uptime>)"
    R"(<threads>1</threads><children>2</children><memory><percent>0.0</percent><percenttotal>0.1</percenttotal>)"
    R"(<kilobyte>1780</kilobyte><kilobytetotal>5340</kilobytetotal></memory><cpu><percent>0.5</percent>)"
    R"(<percenttotal>1.5</percenttotal></cpu><filedescriptors><open>5</open><opentotal>15</opentotal>)"
    R"(</filedescriptors><read><bytesgeneric><count>0</count><total>6976</total></bytesgeneric><bytes>)"
    R"(<count>0</count><total>0</total></bytes><operations><count>0</count><total>10</total></operations>)"
    R"(</read><write><bytesgeneric><count>0</count><total>123456789012</total></bytesgeneric><bytes>)"
    R"(<count>0</count><total>4096</total></bytes><operations><count>0</count><total>3</total></operations>)"
    R"(</write></service>)"
    R"(<service type="3"><name>stopped-worker</name><status>4096</status><monitor>1</monitor></service>)"
    R"(<service type="4"><name>backend</name><status>32</status><monitor>1</monitor><port>)"
    R"(<hostname>10.0.0.5</hostname><portnumber>8080</portnumber><request><![CDATA[/health]]></request>)"
    R"(<protocol>HTTP</protocol><type>TCP</type><responsetime>-1.000000</responsetime></port><port>)"
    R"(<hostname>10.0.0.5</hostname><portnumber>5432</portnumber><protocol>PGSQL</protocol><type>TCP</type>)"
    R"(<responsetime>0.000412</responsetime></port></service></monit>)";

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
  // Each object adds a name predicate (skipped when the name is empty) before its class predicate.
  // For example, {{"", "Applications"}, {"live", "Application"}} with nclients gives
  // /PerformanceMonitor/object[(@class="Applications")]/object[(@name="live") and
  // (@class="Application")]/counter[(@name="nclients")].
  std::string id = "/PerformanceMonitor";
  for (const auto& [name, kind] : objects) {
    id += "/object[";
    if (!name.empty()) id += "(@name=\"" + name + "\") and ";
    id += "(@class=\"" + kind + "\")]";
  }
  return id + "/counter[(@name=\"" + counter + "\")]";
}

// The id is handed to Activate and WaitForValue unchanged, and the value is compared with the
// delivered record's value.
struct ExpectedValue {
  std::string id;
  double value;
};

// The identity path of a counter of a component below a group.
std::string Counter(const std::string& group, const std::string& component_class,
                    const std::string& component, const std::string& counter) {
  // Class comes before name here, the reverse of CounterId. The first two cases build their ids
  // with this helper and TopCounter, and the last two with CounterId.
  return "/PerformanceMonitor/object[(@class=\"" + group + "\")]/object[(@class=\"" + component_class +
         "\") and (@name=\"" + component + "\")]/counter[(@name=\"" + counter + "\")]";
}

// The identity path of a counter of a top component.
std::string TopCounter(const std::string& component_class, const std::string& counter) {
  // Components directly under the root have a class and no name. For example, TopCounter("Monit",
  // "poll") gives /PerformanceMonitor/object[(@class="Monit")]/counter[(@name="poll")].
  return "/PerformanceMonitor/object[(@class=\"" + component_class + "\")]/counter[(@name=\"" + counter + "\")]";
}

// The shipped stylesheets of the type, as they are staged, in the fixture's folder.
void UseShippedStylesheets(MonitorFixture& fixture, const std::string& type, const std::string& shared) {
  // FEEDPROBE_STAGE_DIR is a path fixed at build time. The shared stylesheet and
  // monitor-output.xsl are copied under dat/monitors/ in the fixture's folder. An empty read stops
  // the helper and reports the path that could not be read.
  const std::string staged = std::string(FEEDPROBE_STAGE_DIR) + "/dat/monitors/";
  for (const std::string& imported : {shared, std::string("monitor-output.xsl")}) {
    const std::string text = ReadFile(staged + imported);
    ASSERT_FALSE(text.empty()) << staged + imported;
    fixture.folder().Write("dat/monitors/" + imported, text);
  }
  // The type's own list and data stylesheets are then installed under the setting names
  // MetricListXSL and MetricDataXSL, read from the same staged folder.
  fixture.UseStylesheet("MetricListXSL", type + "-list.xsl", ReadFile(staged + type + "-list.xsl"));
  fixture.UseStylesheet("MetricDataXSL", type + "-data.xsl", ReadFile(staged + type + "-data.xsl"));
}

// Each case is one monitor type with its shared stylesheet, its product document and the counters
// a host must receive.
TEST(ShippedStylesheets, HostsGetTheValuesOfTheProductsDocuments) {
  struct Case {
    std::string type;
    std::string shared;
    std::string document;
    // The quoted mount point is expected with $quot; in place of each quotation mark. The live
    // application of the second server block is expected as "live (server 2)", so the two
    // applications of the same name stay apart. Pool processes are named 1 and 2 by their place in
    // the list, not by pid.
    std::vector<ExpectedValue> values;
  } cases[] = {
      {"icecast", "icecast-stats.xsl", kIcecastStats,
       {{TopCounter("Server", "listeners"), 2},
        {TopCounter("Server", "connections"), 15},
        {Counter("Mounts", "Mount", "/jazz $quot;live$quot;.mp3", "total_bytes_read"), 4294967296123.0},
        {Counter("Mounts", "Mount", "/jazz $quot;live$quot;.mp3", "slow_listeners"), 1},
        {Counter("Mounts", "Mount", "/fallback.ogg", "listeners"), 0}}},
      {"monit", "monit-services.xsl", kMonitStatus,
       {{TopCounter("Monit", "poll"), 30},
        {Counter("Systems", "System", "web1", "cpu-wait"), 0.2},
        {Counter("Systems", "System", "web1", "load-avg15"), 1.44},
        {Counter("Processes", "Process", "nginx", "write-bytes"), 123456789012.0},
        {Counter("Processes", "Process", "nginx", "write-bytes-disk"), 4096},
        {Counter("Processes", "Process", "nginx", "memory-kilobytetotal"), 5340},
        {Counter("Processes", "Process", "stopped-worker", "status"), 4096},
        {Counter("Hosts", "Host", "backend", "status"), 32},
        {"/PerformanceMonitor/object[(@class=\"Hosts\")]/object[(@class=\"Host\") and (@name=\"backend\")]"
         "/object[(@class=\"Port\") and (@name=\"10.0.0.5:5432\")]/counter[(@name=\"responsetime\")]",
         0.000412}}},
      {"nginx-rtmp", "nginx-rtmp-stat.xsl", kRtmpStat,
       {{CounterId({{"", "Server"}}, "bytes_in"), 9876543210123.0},
        {CounterId({{"", "Server"}}, "naccepted"), 3},
        {CounterId({{"", "Applications"}, {"live", "Application"}}, "nclients"), 1},
        {CounterId({{"", "Applications"}, {"live (server 2)", "Application"}}, "nclients"), 4},
        {CounterId({{"", "Applications"}, {"live", "Application"}, {"camera-1", "Stream"}}, "bytes_in"), 40000},
        {CounterId({{"", "Applications"}, {"live", "Application"}, {"camera-1", "Stream"}}, "bw_video"), 4000},
        {CounterId({{"", "Applications"}, {"live", "Application"}, {"camera-1", "Stream"}}, "publishing"), 1}}},
      {"php-fpm", "php-fpm-status.xsl", kPoolStatus,
       {{CounterId({{"www", "Pool"}}, "accepted-conn"), 5},
        {CounterId({{"www", "Pool"}}, "listen-queue-len"), 4096},
        {CounterId({{"www", "Pool"}}, "slow-requests"), 1},
        {CounterId({{"www", "Pool"}, {"", "Processes"}, {"1", "Process"}}, "pid"), 28364},
        {CounterId({{"www", "Pool"}, {"", "Processes"}, {"1", "Process"}}, "busy"), 0},
        {CounterId({{"www", "Pool"}, {"", "Processes"}, {"2", "Process"}}, "pid"), 28366},
        {CounterId({{"www", "Pool"}, {"", "Processes"}, {"2", "Process"}}, "busy"), 1},
        {CounterId({{"www", "Pool"}, {"", "Processes"}, {"1", "Process"}}, "last-request-memory"), 2097152}}},
  };
  // Each case builds its own fixture, so no settings, stylesheets or servers carry over from one
  // type to the next. SCOPED_TRACE prints the type, and below it the id, with any failure, since
  // all cases run in one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    MonitorFixture fixture(c.type);
    UseShippedStylesheets(fixture, c.type, c.shared);
    fixture.ServeSample(c.document);
    fixture.SetData(c.document);
    // The rate is set to 100. WaitForValue is expected to return 0, which means a record was
    // filled for the counter.
    ASSERT_EQ(fixture.Start("SamplingRate=100\n"), 0);
    for (const ExpectedValue& expected : c.values) {
      SCOPED_TRACE(expected.id);
      // Each counter is activated on the one local host before its value is awaited, so an id the
      // stylesheets never produce fails at one of these two calls rather than at the comparison.
      ASSERT_EQ(fixture.Activate(expected.id, fixture.host()), 0);
      SampleRecord record{};
      ASSERT_EQ(fixture.WaitForValue(expected.id, fixture.host(), &record), 0);
      // EXPECT_DOUBLE_EQ allows four units in the last place. Counts such as 9876543210123 are
      // below 2^53 and exact in a double, so they must come through with no rounding.
      EXPECT_DOUBLE_EQ(record.value, expected.value);
    }
  }
}

}  // namespace
