// feedprobe-host check: the shipped tomcat type against the demo server, and a small monitor
// type "acme" whose stylesheets the tests write, each with one of the mistakes that the
// plug-in's passes would otherwise swallow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tool/acme_type.h"
#include "tool/host_tool.h"

namespace testing_support {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(HostToolCheck, TheShippedTomcatTypeChecksCleanAgainstTheDemoServer) {
  DemoServer demo;
  ProgramResult result =
      RunHostTool({"-m", "tomcat", "check", demo.address(), "--user", "demo", "--password", "demo"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  // One run checks the readings, the connector list and the timing lines for the set-up and data
  // steps, each ending in ok.
  EXPECT_THAT(result.out, AllOf(HasSubstr("no problems found"),
                                ContainsRegex("/JVM/Memory/free +value +[0-9]+"),
                                ContainsRegex("\n/Connectors/\"http-nio-8080\" +9\n"),
                                ContainsRegex("\nset-up +127.0.0.1:[0-9]+ +[0-9.]+ +ok\n"),
                                ContainsRegex("\ndata +server manager/status\\?XML=true, "
                                              "stylesheet .*tomcat-data.xsl +[0-9.]+ +ok\n")));

  // A wrong password makes the list load fail with the server's 401, and check exits with 1.
  ProgramResult refused =
      RunHostTool({"-m", "tomcat", "check", demo.address(), "--user", "demo", "--password", "x"});
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  EXPECT_THAT(refused.out, AllOf(HasSubstr("load-failed (list): "), HasSubstr("401")));
}

TEST(HostToolCheck, ACorrectTypeChecksClean) {
  // The same stylesheet serves list and data, so the counters carry kStatus's figures: size 10 and
  // used 4.
  AcmeType acme(kGoodStylesheet, kGoodStylesheet);
  ProgramResult result = acme.Check();
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_THAT(result.out, AllOf(HasSubstr("no problems found"),
                                ContainsRegex("\n/Pools/main/size +value +10\n"),
                                ContainsRegex("\n/Pools/main/used +value +4\n")));
}

// Each mistake ends in exit status 1 and a report that names the counter, element or
// namespace it is about.
TEST(HostToolCheck, EachMistakeIsNamed) {
  // mistake labels a failure; every string in expected must appear in the output.
  struct Case {
    const char* mistake;
    std::string list_xsl;
    std::string data_xsl;
    std::vector<std::string> expected;
  } cases[] = {
      {"a class spelt differently in the data",
       kGoodStylesheet,
       Stylesheet("Pols", "{@used}"),
       {"missing (data): /Pools/main/size: the data has no counter at " + kSizeId +
            "; the nearest counter in the data is /PerformanceMonitor/object[(@class=\"Pols\")]/",
        "nearest in the data: /Pols/main/size"}},
      {"an attribute the server does not send",
       kGoodStylesheet,
       Stylesheet("Pools", "{@usage}"),
       {"empty (data): /Pools/main/used: the value is empty"}},
      {"a value that is partly a number",
       kGoodStylesheet,
       Stylesheet("Pools", "{@used} msgs"),
       {"partly-a-number (data): /Pools/main/used: the value \"4 msgs\" is not wholly a number"}},
      {"a value that is a word",
       kGoodStylesheet,
       Stylesheet("Pools", "{@state}"),
       {"not-a-number (data): /Pools/main/used: the value \"running\" is not a number"}},
      {"two counters with one identity path",
       Stylesheet("Pools", "{@used}", "<counter name=\"size\"/>"),
       kGoodStylesheet,
       {"duplicate (list): 2 counters have the identity path " + kSizeId}},
      {"an element outside the vocabulary",
       Stylesheet("Pools", "{@used}", "<gauge name=\"load\"/>"),
       kGoodStylesheet,
       {"foreign-element (list): 1 element(s) <gauge>, the first at "
        "/PerformanceMonitor/object/object/gauge"}},
      {"output in a default namespace",
       Stylesheet("Pools", "{@used}", "", " xmlns=\"urn:acme:perf\""),
       Stylesheet("Pools", "{@used}", "", " xmlns=\"urn:acme:perf\""),
       // The plug-in reads such elements as if they had none, so the values arrive; check
       // still names the namespace that the stylesheets should not produce.
       {"namespace (list): the list stylesheet's output puts elements in the namespace "
        "urn:acme:perf",
        "namespace (data): the data stylesheet's output puts elements in the namespace "
        "urn:acme:perf",
        "/Pools/main/used  value  4"}},
      {"a list stylesheet that matches nothing",
       "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
       "<xsl:template match=\"/nothing\"/><xsl:template match=\"/\"><PerformanceMonitor/>"
       "</xsl:template></xsl:stylesheet>",
       kGoodStylesheet,
       {"no-counters (list): the list has no counters"}},
  };
  // Each case gets a fresh AcmeType with its own folder and server, and its two stylesheets differ
  // from the good one only by the mistake.
  for (const Case& c : cases) {
    AcmeType acme(c.list_xsl, c.data_xsl);
    ProgramResult result = acme.Check();
    EXPECT_EQ(result.exit_code, 1) << c.mistake << "\n" << result.out << result.err;
    for (const std::string& text : c.expected)
      EXPECT_THAT(result.out, HasSubstr(text)) << c.mistake;
  }
}

TEST(HostToolCheck, RawAndNormalisedPrintTheDocuments) {
  AcmeType acme(kGoodStylesheet, kGoodStylesheet);
  // --raw prints the server's documents as received, so kStatus appears and no transformed output
  // does.
  ProgramResult raw = acme.Check({"--raw"});
  EXPECT_EQ(raw.exit_code, 0) << raw.err;
  EXPECT_THAT(raw.out, AllOf(HasSubstr("--- list document as received (status) ---\n"),
                             HasSubstr("--- data document as received (status) ---\n"),
                             HasSubstr(kStatus), Not(HasSubstr("<PerformanceMonitor>"))));

  // --normalised prints the stylesheet's output in place of the raw <status> document.
  ProgramResult normalised = acme.Check({"--normalised"});
  EXPECT_EQ(normalised.exit_code, 0) << normalised.err;
  EXPECT_THAT(normalised.out,
              AllOf(HasSubstr("--- data document after the stylesheet (status) ---\n"),
                    HasSubstr("<object name=\"main\" class=\"Pool\"><counter name=\"size\" "
                              "val=\"10\"/>"),
                    Not(HasSubstr("<status>"))));
}

// Files stand for the server: given on the command line (then no host is needed), or the
// type's debug files.
TEST(HostToolCheck, WorksFromFilesWithoutAServer) {
  // The data stylesheet reads @usage, which kStatus lacks but data.xml carries as 7. A used value
  // of 7 therefore shows that the data came from the file.
  AcmeType acme(kGoodStylesheet, Stylesheet("Pools", "{@usage}"));
  acme.folder().Write("list.xml", kStatus);
  acme.folder().Write("data.xml", "<status><pool name=\"main\" size=\"12\" usage=\"7\"/></status>");
  std::string list = acme.folder().root() + "/list.xml";
  std::string data = acme.folder().root() + "/data.xml";
  // No HOST is given; the report names the data file and has no set-up step.
  ProgramResult from_files = RunHostTool({"-m", "acme", "check", "--list-file", list,
                                          "--data-file", data},
                                         {{"FEEDPROBE_PROGRAM_DIR", acme.folder().bin()}});
  EXPECT_EQ(from_files.exit_code, 0) << from_files.out << from_files.err;
  EXPECT_THAT(from_files.out, AllOf(HasSubstr("file " + data), ContainsRegex("/Pools/main/used +value +7\n"),
                                    Not(HasSubstr("set-up"))));

  // Both debug files point at list.xml, a copy of kStatus.
  AcmeType debug(kGoodStylesheet, kGoodStylesheet,
                 "DebugMode=1\nDebugListFile=" + list + "\nDebugDataFile=" + list + "\n");
  ProgramResult from_debug_files = RunHostTool({"-m", "acme", "check", "127.0.0.1:1"},
                                               {{"FEEDPROBE_PROGRAM_DIR", debug.folder().bin()}});
  EXPECT_EQ(from_debug_files.exit_code, 0) << from_debug_files.out << from_debug_files.err;
  // The size of 10 comes from the debug file that holds kStatus.
  EXPECT_THAT(from_debug_files.out, ContainsRegex("/Pools/main/size +value +10\n"));
}

// Each usage error exits with 2 and names the problem on standard error.
TEST(HostToolCheck, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"-m", "tomcat", "check", "a", "b"}, "check takes one HOST"},
      {{"-m", "tomcat", "check", "a", "--list-file"}, "the option --list-file needs a value"},
      {{"-m", "tomcat", "check", "a", "--data-file="}, "the option --data-file needs a file"},
      {{"-m", "tomcat", "check", "a", "--xml"}, "unknown option --xml"},
  };
  for (const Case& c : cases) {
    ProgramResult result = RunHostTool(c.args);
    EXPECT_EQ(result.exit_code, 2) << c.text << ": " << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.text));
  }
  ProgramResult help = RunHostTool({"--help"});
  EXPECT_THAT(help.out, HasSubstr("check HOST"));
  // The help text lists check before test.
  EXPECT_LT(help.out.find("check HOST"), help.out.find("test HOST"));
}

}  // namespace
}  // namespace testing_support
