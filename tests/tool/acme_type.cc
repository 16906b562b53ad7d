/*
 * Sets up a throw-away monitor type for the tool tests. Stylesheet assembles an XSLT that turns
 * each pool of the status document into an object with counters size and used. AcmeType copies the
 * plug-in into its own program folder as acme.so and writes the two stylesheets and an acme.ini
 * naming them, with "status" as both list and data URL. It then starts a server answering /status,
 * and Run calls the host tool against that folder and server.
 */
#include "tool/acme_type.h"

#include "tool/host_tool.h"

namespace testing_support {

const char kStatus[] =
    "<?xml version=\"1.0\"?>\n"
    "<status><pool name=\"main\" size=\"10\" used=\"4\" state=\"running\"/></status>\n";

// The parts are pasted in as they are, so extra may hold whole elements and used_value may mix a
// template such as "{@used}" with plain text.
std::string Stylesheet(const std::string& pools_class, const std::string& used_value,
                       const std::string& extra, const std::string& root_attributes) {
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"" +
         root_attributes +
         ">\n"
         "<xsl:template match=\"/status\"><PerformanceMonitor><object class=\"" +
         pools_class +
         "\"><xsl:for-each select=\"pool\"><object name=\"{@name}\" class=\"Pool\">"
         "<counter name=\"size\" val=\"{@size}\"/><counter name=\"used\" val=\"" +
         used_value + "\"/>" + extra +
         "</object></xsl:for-each></object></PerformanceMonitor></xsl:template>\n"
         "</xsl:stylesheet>\n";
}

// Read against kStatus, this gives the counters size 10 and used 4.
const std::string kGoodStylesheet = Stylesheet("Pools", "{@used}");
const std::string kSizeId =
    "/PerformanceMonitor/object[(@class=\"Pools\")]/object[(@name=\"main\") and "
    "(@class=\"Pool\")]/counter[(@name=\"size\")]";

AcmeType::AcmeType(const std::string& list_xsl, const std::string& data_xsl,
                   const std::string& extra_keys, const std::string& status) {
  CopyFileBytes(std::string(FEEDPROBE_STAGE_DIR) + "/bin/feedprobe.so", folder_.bin() + "acme.so");
  folder_.Write("dat/monitors/acme-list.xsl", list_xsl);
  folder_.Write("dat/monitors/acme-data.xsl", data_xsl);
  // extra_keys follow the other keys, so they belong to the [acme] section too.
  folder_.WriteMonitorConfig("acme.ini",
                             "[acme]\nMetricListXSL=../dat/monitors/acme-list.xsl\n"
                             "MetricDataXSL=../dat/monitors/acme-data.xsl\n"
                             "MetricListURL=status\nMetricDataURL=status\n" + extra_keys);
  // The route is added before Start, as TestServer requires.
  server_.Reply("/status", 200, status, "text/xml");
  server_.Start();
}

ProgramResult AcmeType::Run(const std::string& command,
                            const std::vector<std::string>& more) const {
  std::vector<std::string> args = {"-m", "acme", command, host()};
  args.insert(args.end(), more.begin(), more.end());
  // FEEDPROBE_PROGRAM_DIR points the tool at this test's own folder.
  return RunHostTool(args, {{"FEEDPROBE_PROGRAM_DIR", folder_.bin()}});
}

}  // namespace testing_support
