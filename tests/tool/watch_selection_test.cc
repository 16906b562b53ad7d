// watch's choice of counters: identifiers and display paths that the list must hold, --match
// as a part of a path or identifier, --match-exact as a whole one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tool/host_tool.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;

const char kUsedId[] =
    "/PerformanceMonitor/object[(@class=\"JVM\")]/object[(@class=\"Memory\")]/"
    "counter[(@name=\"used\")]";

ProgramResult Watch(const DemoServer& demo, const std::vector<std::string>& choice) {
  std::vector<std::string> args = {"-m", "tomcat", "watch", demo.address(), "--user", "demo",
                                   "--password", "demo", "--count", "1", "--format", "csv"};
  args.insert(args.end(), choice.begin(), choice.end());
  return RunHostTool(args);
}

// The display paths of a CSV watch's rows (third field; none of these paths has a comma).
std::set<std::string> WatchedPaths(const std::string& csv) {
  std::set<std::string> paths;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    size_t first = line.find(',');
    size_t second = line.find(',', first + 1);
    size_t third = line.find(',', second + 1);
    paths.insert(line.substr(second + 1, third - second - 1));
  }
  return paths;
}

TEST(HostToolWatch, ChoosesTheCountersAsAsked) {
  DemoServer demo;
  using Paths = std::set<std::string>;
  struct Case {
    std::vector<std::string> choice;
    Paths paths;
  } cases[] = {
      {{kUsedId}, {"/JVM/Memory/used"}},
      {{"--path", "/JVM/Memory/used", "--path", "/JVM/Memory/max"},
       {"/JVM/Memory/used", "/JVM/Memory/max"}},
      // An identifier and a path of the same counter watch it once.
      {{kUsedId, "--path", "/JVM/Memory/used"}, {"/JVM/Memory/used"}},
      // A part of a path: "Memory/u" is in /JVM/Memory/used only.
      {{"--match", "Memory/u"}, {"/JVM/Memory/used"}},
      {{"--match-exact", "/JVM/Memory/max"}, {"/JVM/Memory/max"}},
      {{"--match-exact", kUsedId}, {"/JVM/Memory/used"}},
  };
  for (const Case& c : cases) {
    ProgramResult result = Watch(demo, c.choice);
    EXPECT_EQ(result.exit_code, 0) << c.choice.back() << ": " << result.err;
    EXPECT_EQ(WatchedPaths(result.out), c.paths) << c.choice.back() << "\n" << result.out;
  }
}

// What can never deliver a value is refused before anything is activated, naming each.
TEST(HostToolWatch, RefusesWhatTheListDoesNotHold) {
  DemoServer demo;
  const std::string unknown_id =
      "/PerformanceMonitor/object[(@class=\"JVM\")]/counter[(@name=\"nosuch\")]";
  struct Case {
    std::vector<std::string> choice;
    int exit_code;
    std::vector<std::string> texts;
  } cases[] = {
      {{unknown_id}, 2, {unknown_id}},
      {{kUsedId, unknown_id, "/JVM/Memory/used"}, 2,
       {"these identifiers or display paths:\n  " + unknown_id + "\n  /JVM/Memory/used\n",
        "display paths go with --path"}},
      {{"--path", "/JVM/Memory/nosuch", "--path", "/JVM/Memory/used"}, 2, {"/JVM/Memory/nosuch"}},
      // A part of a path is no whole path.
      {{"--match-exact", "Memory/used"}, 1, {"no counter matches"}},
  };
  for (const Case& c : cases) {
    ProgramResult result = Watch(demo, c.choice);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.choice.back() << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.choice.back();
    for (const std::string& text : c.texts) EXPECT_THAT(result.err, HasSubstr(text));
  }
}

}  // namespace
}  // namespace testing_support
