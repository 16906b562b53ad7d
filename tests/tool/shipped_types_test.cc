// The stylesheets of the shipped node, pdns-recursor, nginx-rtmp and php-fpm types against small
// documents in the products' own forms, served on 127.0.0.1: what the products publish on any
// machine or version, beyond what the tests against the real products meet here (values with an
// exponent, a quotation mark in a mount point or a stream name, a statistic an older version
// lacks, a status page without its processes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_server.h"
#include "tool/host_tool.h"

namespace testing_support {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// The node exporter writes values from a million on with an exponent and escapes a quotation
// mark inside a label value.
const char kNodeMetrics[] = R"(# HELP node_cpu_seconds_total Seconds the CPUs spent in each mode.
# TYPE node_cpu_seconds_total counter
node_cpu_seconds_total{cpu="0",mode="idle"} 1.2345678e+06
node_cpu_seconds_total{cpu="0",mode="user"} 42.5
node_cpu_seconds_total{cpu="1",mode="idle"} 1.2e+06
node_cpu_seconds_total{cpu="1",mode="user"} 40
# HELP node_load1 1m load average.
# TYPE node_load1 gauge
node_load1 0.5
# HELP node_filesystem_avail_bytes Filesystem space available to non-root users in bytes.
# TYPE node_filesystem_avail_bytes gauge
node_filesystem_avail_bytes{device="/dev/sda1",fstype="ext4",mountpoint="/"} 7.0399463424e+10
node_filesystem_avail_bytes{device="share",fstype="nfs",mountpoint="/mnt/\"old\""} 100
# HELP node_filesystem_size_bytes Filesystem size in bytes.
# TYPE node_filesystem_size_bytes gauge
node_filesystem_size_bytes{device="/dev/sda1",fstype="ext4",mountpoint="/"} 2.70553174016e+11
node_filesystem_size_bytes{device="share",fstype="nfs",mountpoint="/mnt/\"old\""} 200
# HELP go_goroutines Number of goroutines that currently exist.
# TYPE go_goroutines gauge
go_goroutines 7
)";

// Statistics as the recursor's API gives them, without tcp-questions (as an older version),
// with a map statistic and a 64-bit value.
const char kRecursorStatistics[] =
    R"([{"name": "questions", "type": "StatisticItem", "value": "18446744073709551615"},)"
    R"( {"name": "cache-entries", "type": "StatisticItem", "value": "12"},)"
    R"( {"name": "answers0-1", "type": "StatisticItem", "value": "3"},)"
    R"( {"name": "response-by-qtype", "type": "MapStatisticItem", "value": [{"name": "A", "value": "5"}]}])";

// A stream named with quotation marks, played but not published.
const char kRtmpStatQuotedStream[] = R"(<?xml version="1.0" encoding="utf-8" ?>
<rtmp><uptime>5</uptime><naccepted>2</naccepted><bw_in>0</bw_in><bytes_in>10</bytes_in><bw_out>0</bw_out><bytes_out>20</bytes_out>
<server><application><name>live</name><live>
<stream><name>say "hi"</name><time>10</time><bw_in>0</bw_in><bytes_in>0</bytes_in><bw_out>0</bw_out><bytes_out>7</bytes_out><bw_audio>0</bw_audio><bw_video>0</bw_video><nclients>1</nclients></stream>
<nclients>1</nclients></live></application></server></rtmp>)";

// A pool's status page asked for without "full": no processes.
const char kPoolStatusWithoutProcesses[] = R"(<?xml version="1.0" ?>
<status><pool>www</pool><process-manager>dynamic</process-manager><start-time>1797133183</start-time><start-since>9</start-since><accepted-conn>4</accepted-conn><listen-queue>0</listen-queue><max-listen-queue>0</max-listen-queue><listen-queue-len>511</listen-queue-len><idle-processes>1</idle-processes><active-processes>1</active-processes><total-processes>2</total-processes><max-active-processes>1</max-active-processes><max-children-reached>3</max-children-reached><slow-requests>0</slow-requests></status>)";

ProgramResult CheckShippedType(const char* type, const char* target, const std::string& document,
                               const std::vector<std::string>& more = {}) {
  TestServer server;
  server.Reply(target, 200, document);
  server.Start();
  std::vector<std::string> args = {"-m", type, "check", "127.0.0.1:" + std::to_string(server.port())};
  args.insert(args.end(), more.begin(), more.end());
  return RunHostTool(args);
}

TEST(ShippedTypes, NodeReadsExponentsAndQuotedMountPointsOfTheExporter) {
  ProgramResult check = CheckShippedType("node", "/metrics", kNodeMetrics);
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("no problems found"));
  EXPECT_THAT(check.out, ContainsRegex("/CPU/cpu0/idle +value +1.2345678e\\+06"));
  EXPECT_THAT(check.out, ContainsRegex("/CPU/cpu1/user +value +40"));
  EXPECT_THAT(check.out, ContainsRegex("/Load/load1 +value +0.5"));
  EXPECT_THAT(check.out, ContainsRegex(R"(/Filesystems/\\//size_bytes +value +2.70553174016e\+11)"));
  EXPECT_THAT(check.out, ContainsRegex(R"(/Filesystems/\\/mnt\\/"old"/avail_bytes +value +100)"));
  EXPECT_THAT(check.out, Not(HasSubstr("go_goroutines")));

  // In the identity the quotation marks are written $quot;; the help text describes.
  ProgramResult normalised = CheckShippedType("node", "/metrics", kNodeMetrics, {"--normalised"});
  EXPECT_THAT(normalised.out, HasSubstr("<object name=\"/mnt/$quot;old$quot;\" class=\"Filesystem\">"));
  EXPECT_THAT(normalised.out,
              HasSubstr("<counter name=\"idle\" type=\"counter\" desc=\"Seconds the CPUs spent in "
                        "each mode (cpu0, mode idle).\"/>"));
}

TEST(ShippedTypes, PdnsRecursorShowsWhatTheVersionPublishesAndKeeps64BitValues) {
  ProgramResult check =
      CheckShippedType("pdns-recursor", "/api/v1/servers/localhost/statistics", kRecursorStatistics);
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("no problems found"));
  EXPECT_THAT(check.out, ContainsRegex("/Queries/questions +value +18446744073709551615"));
  EXPECT_THAT(check.out, ContainsRegex("/Cache/cache-entries +value +12"));
  EXPECT_THAT(check.out, ContainsRegex("/Answers/answers0-1 +value +3"));
  EXPECT_THAT(check.out, Not(HasSubstr("tcp-questions")));
  EXPECT_THAT(check.out, Not(HasSubstr("response-by-qtype")));
}

TEST(ShippedTypes, NginxRtmpStreamNamesKeepTheirQuotationMarksAndUnpublishedStreamsShow) {
  ProgramResult check = CheckShippedType("nginx-rtmp", "/stat", kRtmpStatQuotedStream);
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("no problems found"));
  EXPECT_THAT(check.out, ContainsRegex(R"(/Applications/live/say "hi"/bytes_out +value +7)"));
  EXPECT_THAT(check.out, ContainsRegex(R"(/Applications/live/say "hi"/publishing +value +0)"));
  ProgramResult normalised = CheckShippedType("nginx-rtmp", "/stat", kRtmpStatQuotedStream, {"--normalised"});
  EXPECT_THAT(normalised.out, HasSubstr("<object name=\"say $quot;hi$quot;\" class=\"Stream\">"));
}

TEST(ShippedTypes, PhpFpmStatusWithoutProcessesShowsThePoolAlone) {
  ProgramResult check = CheckShippedType("php-fpm", "/status", kPoolStatusWithoutProcesses);
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("no problems found"));
  EXPECT_THAT(check.out, ContainsRegex("/www/max-children-reached +value +3"));
  EXPECT_THAT(check.out, ContainsRegex("/www/listen-queue-len +value +511"));
  EXPECT_THAT(check.out, Not(HasSubstr("Processes")));
}

}  // namespace
}  // namespace testing_support
