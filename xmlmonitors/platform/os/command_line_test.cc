/*
 * Checks SplitCommandLine against a table of lines and their expected arguments. The cases cover
 * blanks and tabs, quoted paths, backslash runs near and away from quotes, doubled quotes, an
 * empty quoted argument and empty input.
 */
#include <gtest/gtest.h>

#include "platform/os/process.h"

namespace platform {
namespace {

TEST(SplitCommandLine, WindowsQuotingRules) {
  struct Case {
    const char* line;
    std::vector<std::string> arguments;
  } cases[] = {
      {"java -classpath a.jar Main", {"java", "-classpath", "a.jar", "Main"}},
      {"  spaced\t out  ", {"spaced", "out"}},
      {R"("C:\Program Files\java" -x)", {R"(C:\Program Files\java)", "-x"}},
      {R"(-classpath "a b;c" x)", {"-classpath", "a b;c", "x"}},
      {R"(a\\b c\d)", {R"(a\\b)", R"(c\d)"}},
      {R"(a\"b)", {R"(a"b)"}},
      {R"(a\\"b c" d)", {R"(a\b c)", "d"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("vendor ""x""")", {R"(vendor "x")"}},
      {R"("" empty)", {"", "empty"}},
      {"", {}},
  };
  // Streaming the line names the failing case in the report.
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
}

}  // namespace
}  // namespace platform
