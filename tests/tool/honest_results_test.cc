// What feedprobe-host says when a result would otherwise be wrong without a word: an empty
// list of counters, a type that runs on defaults, a name with "/" in a display path, a value
// text that is no number.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/acme_type.h"
#include "tool/host_tool.h"

namespace testing_support {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// A server that answers 200 with a refusal instead of its status (a missing status password):
// the stylesheet makes a PerformanceMonitor document of it, without counters.
TEST(HostToolResults, TestAndListFailForAListWithoutCounters) {
  const std::string any_root =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:template match=\"/\"><PerformanceMonitor><xsl:for-each select=\"status/pool\">"
      "<counter name=\"{@name}\" val=\"{@size}\"/></xsl:for-each></PerformanceMonitor>"
      "</xsl:template></xsl:stylesheet>";
  AcmeType acme(any_root, any_root, "", "<gateway>Denied</gateway>");
  for (const char* command : {"test", "list"}) {
    ProgramResult result = acme.Run(command);
    EXPECT_EQ(result.exit_code, 1) << command << ": " << result.out << result.err;
    EXPECT_THAT(result.err, AllOf(HasSubstr("the list of counters is empty"),
                                  HasSubstr("acme-list.xsl"),
                                  HasSubstr("begins with: <gateway>Denied</gateway>")))
        << command;
    EXPECT_THAT(result.out, Not(HasSubstr("reachable"))) << command;
  }
  AcmeType healthy(kGoodStylesheet, kGoodStylesheet);
  ProgramResult result = healthy.Run("test");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("reachable, the list of counters loads"));
}

// Start-up succeeds without a section for the type, but the tool names the files it searched.
TEST(HostToolResults, ATypeWithoutASectionNamesTheFilesSearched) {
  AcmeType acme(kGoodStylesheet, kGoodStylesheet);
  acme.folder().Remove("dat/monitors/acme.ini");
  acme.folder().WriteMonitorConfig("XMLMonitorShared.ini", "[other]\nDefaultPort=1\n");
  for (const char* command : {"test", "list", "check"}) {
    ProgramResult result = acme.Run(command);
    EXPECT_THAT(result.err, AllOf(HasSubstr("no section [acme] was found"),
                                  HasSubstr("acme.ini and "), HasSubstr("XMLMonitorShared.ini)"),
                                  HasSubstr("every key takes its default")))
        << command;
  }
  AcmeType configured(kGoodStylesheet, kGoodStylesheet);
  EXPECT_THAT(configured.Run("test").err, Not(HasSubstr("no section")));
}

// A "/" inside a name is written "\/" (and "\" as "\\") in the paths the tool shows, so that
// "a/b" is not read as "b" inside "a"; --match works on that form, identifiers stay as they are.
TEST(HostToolResults, SlashesInNamesAreEscapedInDisplayPaths) {
  AcmeType acme(kGoodStylesheet, kGoodStylesheet, "SamplingRate=100\n",
                "<status><pool name=\"a/b\" size=\"10\" used=\"4\"/>"
                "<pool name=\"b\" size=\"11\" used=\"5\"/>"
                "<pool name=\"c\\d\" size=\"12\" used=\"6\"/></status>");
  ProgramResult list = acme.Run("list", {"--json"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_THAT(list.out, AllOf(HasSubstr(R"("path": "/Pools/a\\/b/size")"),
                              HasSubstr(R"("path": "/Pools/b/size")"),
                              HasSubstr(R"("path": "/Pools/c\\\\d/size")"),
                              HasSubstr(R"(@name=\"a/b\")")));

  ProgramResult watch = acme.Run("watch", {"--match", "a\\/b/size", "--count", "1"});
  EXPECT_EQ(watch.exit_code, 0) << watch.err;
  EXPECT_THAT(watch.out, AllOf(HasSubstr("/Pools/a\\/b/size"), Not(HasSubstr("/Pools/b/")),
                               Not(HasSubstr("used"))));

  ProgramResult check = acme.Check();
  EXPECT_THAT(check.out, ContainsRegex("\n/Pools/a\\\\/b/size +value +10\n"));
}

// A value text that starts with a letter is shown as what it is, not as a server's error.
TEST(HostToolResults, WatchShowsAWordAsNotANumber) {
  AcmeType acme(kGoodStylesheet, Stylesheet("Pools", "connecting"), "SamplingRate=100\n");
  ProgramResult watch = acme.Run("watch", {"--match", "used", "--count", "10"});
  EXPECT_EQ(watch.exit_code, 0) << watch.err;
  EXPECT_THAT(watch.out, AllOf(HasSubstr(",not a number,,,connecting,"), Not(HasSubstr("Error"))));
}

// A text that only starts with a number reaches the host as that number, as hosts know it;
// watch shows the value and says that it was cut.
TEST(HostToolResults, WatchMarksAValueThatIsOnlyPartlyANumber) {
  AcmeType acme(kGoodStylesheet, Stylesheet("Pools", "{@used} msgs"), "SamplingRate=100\n");
  ProgramResult watch = acme.Run("watch", {"--match", "/Pools/main/", "--count", "10"});
  EXPECT_EQ(watch.exit_code, 0) << watch.err;
  EXPECT_THAT(watch.out, AllOf(HasSubstr(",/Pools/main/used,value,4,"),
                               HasSubstr(",partly a number: 4 msgs,"),
                               ContainsRegex(",/Pools/main/size,value,10,[^,]*,,")));
}

}  // namespace
}  // namespace testing_support
