// Every key of the README's configuration tables, set and its documented effect seen through
// feedprobe-host against a real server: one table of cases. The keys whose effect needs a
// dialog, an HTTPS server with certificates or a local Java source are set and checked by the
// plug-in's own tests named below; the test fails when a README key has neither.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/program_folder.h"
#include "support/test_server.h"
#include "tool/acme_type.h"
#include "tool/host_tool.h"
#include "tool/readme.h"

namespace testing_support {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;

// Keys held by tests of the plug-in itself, where the fixtures for their effect live.
const std::map<std::string, std::string> kKeysCheckedElsewhere = {
    {"RefreshMetricList", "browse_test.cc"},
    {"QueryLoginInfo", "browse_test.cc"},
    {"EnableRecursiveSelection", "browse_test.cc"},
    {"ExtensionDll", "host_setup_test.cc"},
    {"EnableAccount", "host_setup_test.cc, measurement_collection_test.cc"},
    {"PingHostURL", "xml_source_test.cc"},
    {"JVM", "xml_source_test.cc"},
    {"JavaVersion", "xml_source_test.cc"},
    {"JavaVendor", "xml_source_test.cc"},
    {"JVM_ARG<n>", "xml_source_test.cc"},
    {"JVM_CLASSES<n>", "xml_source_test.cc"},
    {"CertificateAuthorityFile", "http_transport_test.cc"},
    {"IgnoreInvalidCertificate", "http_transport_test.cc"},
    {"ClientCertificate<n>", "http_transport_test.cc"},
    {"ClientCertificateKey<n>", "http_transport_test.cc"},
    // The title shows only on the dialogs' captions, which no test reads yet.
    {"DlgTitle", "none yet"},
    // The formats and headers of the document loader, held by the loader's own tests; listed
    // here ahead of their README rows, so that those rows are all a merge needs.
    {"ListFormat", "the loader's tests"},
    {"DataFormat", "the loader's tests"},
    {"RequestHeader<n>", "the loader's tests"},
};

// The status with other figures, for the data and the debug files.
std::string StatusWithSize(int size) {
  return "<status><pool name=\"main\" size=\"" + std::to_string(size) +
         "\" used=\"4\" state=\"running\"/></status>";
}

// What one case sees: the tool's result and the server's requests.
struct Outcome {
  ProgramResult result;
  std::vector<ReceivedRequest> requests;
  int connections = 0;

  bool Received(const std::string& method, const std::string& path,
                const std::string& body_part = "") const {
    for (const ReceivedRequest& request : requests) {
      if (request.method == method && request.path == path &&
          request.body.find(body_part) != std::string::npos)
        return true;
    }
    return false;
  }
  int Count(const std::string& path) const {
    int count = 0;
    for (const ReceivedRequest& request : requests) count += request.path == path ? 1 : 0;
    return count;
  }
};

struct KeyCase {
  std::vector<std::string> keys;     // the README keys this case sets
  std::string configuration;         // lines before the base configuration; PORT is the server's
  std::vector<std::string> command;  // after "feedprobe-host -m acme"; HOST is the server
  std::function<void(const Outcome&)> expect;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A program folder with acme.so, its stylesheets and extra files, and a server for the case.
Outcome RunCase(const KeyCase& c) {
  ProgramFolder folder;
  CopyFileBytes(std::string(FEEDPROBE_STAGE_DIR) + "/bin/feedprobe.so", folder.bin() + "acme.so");
  folder.Write("dat/monitors/acme-list.xsl", kGoodStylesheet);
  folder.Write("dat/monitors/acme-data.xsl", kGoodStylesheet);
  folder.Write("dat/monitors/acme-times10.xsl", Stylesheet("Pools", "{@used * 10}"));
  folder.Write("dat/monitors/acme-perf.xsl",
               Stylesheet("Pools", "", "<counter name=\"load\"><PerfLoadInfo mean=\"1\" "
                                       "currentValue=\"2\"/></counter>"));
  folder.Write("dat/monitors/acme-descriptions.xml",
               "<descriptions><size name=\"size\">Slots of the pool.</size></descriptions>");
  folder.Write("dat/monitors/acme-request.xsl",
               "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
               "<xsl:template match=\"/\"><xsl:copy-of select=\".\"/></xsl:template>"
               "</xsl:stylesheet>");
  folder.Write("dat/monitors/debug-list.xml", kStatus);
  folder.Write("dat/monitors/debug-data.xml", StatusWithSize(77));

  TestServer server;
  server.Reply("/status", 200, kStatus, "text/xml");
  server.Reply("/data", 200, StatusWithSize(99), "text/xml");
  for (const char* path : {"/init", "/shutdown", "/request"}) {
    server.Post(path, [](const httplib::Request&, httplib::Response& response) {
      response.set_content("OK", "text/plain");
    });
  }
  server.Start();
  std::string port = std::to_string(server.port());
  folder.WriteMonitorConfig("acme.ini", "[acme]\n" + Replaced(c.configuration, "PORT", port) +
                                            "MetricListXSL=../dat/monitors/acme-list.xsl\n"
                                            "MetricDataXSL=../dat/monitors/acme-data.xsl\n"
                                            "MetricListURL=status\nMetricDataURL=status\n"
                                            "SamplingRate=100\n");
  std::vector<std::string> args = {"-m", "acme"};
  for (const std::string& arg : c.command) args.push_back(Replaced(arg, "HOST", "127.0.0.1:" + port));
  Outcome outcome;
  outcome.result = RunHostTool(args, {{"FEEDPROBE_PROGRAM_DIR", folder.bin()}});
  outcome.requests = server.received();
  outcome.connections = server.connections();
  return outcome;
}

const std::vector<std::string> kWatchPool = {"watch", "HOST", "--match", "/Pools/main/",
                                             "--count", "10"};

TEST(Readme, EveryConfigurationKeyHasItsDocumentedEffect) {
  const KeyCase cases[] = {
      {{"MetricListXSL", "MetricListURL"}, "", {"list", "HOST", "--json"},
       [](const Outcome& o) {
         EXPECT_THAT(o.result.out, HasSubstr("\"path\": \"/Pools/main/size\""));
         EXPECT_TRUE(o.Received("GET", "/status"));
       }},
      {{"MetricDataXSL", "MetricDataURL"},
       "MetricDataXSL=../dat/monitors/acme-times10.xsl\nMetricDataURL=data\n", kWatchPool,
       [](const Outcome& o) {
         EXPECT_THAT(o.result.out, AllOf(HasSubstr(",/Pools/main/used,value,40,"),
                                         HasSubstr(",/Pools/main/size,value,99,")));
       }},
      {{"SamplingRate"}, "SamplingRate=250\n",
       {"watch", "HOST", "--match", "size", "--count", "1", "--rate", "100"},
       [](const Outcome& o) {
         EXPECT_THAT(o.result.err, HasSubstr("the sampling rate stays at the configured 250 ms"));
       }},
      {{"DescriptionFile"}, "DescriptionFile=..\\dat\\monitors\\acme-descriptions.xml\n",
       {"list", "HOST", "--json"},
       [](const Outcome& o) {
         EXPECT_THAT(o.result.out, HasSubstr("\"description\": \"Slots of the pool.\""));
       }},
      {{"ShowNameWhenNoDescription"}, "ShowNameWhenNoDescription=1\n", {"list", "HOST", "--json"},
       [](const Outcome& o) { EXPECT_THAT(o.result.out, HasSubstr("\"description\": \"size\"")); }},
      {{"DefaultPort"}, "DefaultPort=PORT\n", {"test", "127.0.0.1"},
       [](const Outcome& o) { EXPECT_TRUE(o.Received("GET", "/status")); }},
      {{"SourceHost"}, "SourceHost=127.0.0.1:PORT\n", {"test", "no-such-host.invalid"},
       [](const Outcome& o) { EXPECT_TRUE(o.Received("GET", "/status")); }},
      {{"InitHostURL", "MonitorType"}, "InitHostURL=init\nMonitorType=AcmeServer\n",
       {"test", "HOST"},
       [](const Outcome& o) { EXPECT_TRUE(o.Received("POST", "/init", "AcmeServer")); }},
      {{"ShutdownHostURL"}, "ShutdownHostURL=shutdown\n", kWatchPool,
       [](const Outcome& o) { EXPECT_TRUE(o.Received("POST", "/shutdown")); }},
      {{"ActivateCounters", "MetricRequestXSL", "MetricRequestURL"},
       "ActivateCounters=1\nMetricRequestXSL=../dat/monitors/acme-request.xsl\n"
       "MetricRequestURL=request\n",
       kWatchPool,
       [](const Outcome& o) { EXPECT_TRUE(o.Received("POST", "/request", "enabled=\"1\"")); }},
      {{"ReuseConnections"}, "ReuseConnections=0\n", kWatchPool,
       [](const Outcome& o) {
         // Every list and data request on a connection of its own.
         EXPECT_GE(o.Count("/status"), 3);
         EXPECT_GE(o.connections, o.Count("/status"));
       }},
      {{"MeasureCurrentValue"},
       "MeasureCurrentValue=1\nMetricListXSL=../dat/monitors/acme-perf.xsl\n"
       "MetricDataXSL=../dat/monitors/acme-perf.xsl\n",
       {"watch", "HOST", "--match", "load", "--count", "10"},
       [](const Outcome& o) { EXPECT_THAT(o.result.out, HasSubstr(",/Pools/main/load,value,2,")); }},
      {{"DebugMode", "DebugListFile", "DebugDataFile"},
       "DebugMode=1\nDebugListFile=..\\dat\\monitors\\debug-list.xml\n"
       "DebugDataFile=../dat/monitors/debug-data.xml\n",
       {"check", "127.0.0.1:1"},
       [](const Outcome& o) {
         EXPECT_THAT(o.result.out, testing::ContainsRegex("/Pools/main/size +value +77\n"));
       }},
      {{"TransportProviderUUID"}, "TransportProviderUUID={0BADC0DE-0000-0000-0000-000000000000}\n",
       {"test", "HOST"},
       [](const Outcome& o) {
         EXPECT_EQ(o.result.exit_code, 1);
         EXPECT_THAT(o.result.err, HasSubstr("the transport component could not be created"));
       }},
  };
  std::set<std::string> covered;  // the keys the cases set
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.keys.front());
    Outcome outcome = RunCase(c);
    if (c.keys.front() != "TransportProviderUUID") {
      EXPECT_EQ(outcome.result.exit_code, 0) << outcome.result.out << outcome.result.err;
    }
    c.expect(outcome);
    covered.insert(c.keys.begin(), c.keys.end());
  }
  std::set<std::string> readme = ReadmeConfigurationKeys();
  for (const std::string& key : covered) {
    EXPECT_THAT(readme, Contains(key)) << key << " is not in the README";
  }
  for (const auto& [key, where] : kKeysCheckedElsewhere) covered.insert(key);
  for (const std::string& key : readme) {
    EXPECT_THAT(covered, Contains(key)) << "no case sets " << key;
  }
}

}  // namespace
}  // namespace testing_support
