// The README's recipe for another product, run block by block as the README gives it, in a
// copy of the staged tree against the demo server: when the README and the tool drift apart,
// this test breaks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/program_folder.h"
#include "tool/host_tool.h"
#include "tool/readme.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::SizeIs;

TEST(Readme, RecipeForAnotherProductRunsAgainstTheDemoServer) {
  std::vector<std::string> blocks = ReadmeCodeBlocks("### The steps on the demo server");
  // The configuration, the stylesheet, the commands.
  ASSERT_THAT(blocks, SizeIs(3));

  std::string root = NewTemporaryFolder("feedprobe-recipe");
  fs::copy(FEEDPROBE_STAGE_DIR, root, fs::copy_options::recursive);
  DemoServer demo;
  std::vector<ProgramResult> results;
  for (const std::string& block : blocks) {
    ProgramResult result = RunProgram({"/bin/bash", "-e", "-c", "cd '" + root + "'\n" + block},
                                      HostToolEnvironment({{"HOST", demo.address()}}));
    EXPECT_EQ(result.exit_code, 0) << block << "\n" << result.out << result.err;
    results.push_back(result);
  }
  const ProgramResult& commands = results.back();
  EXPECT_THAT(commands.out,
              AllOf(HasSubstr("no problems found"),
                    ContainsRegex("/Pools/G1 Eden Space/used +value +[0-9]+\n"),
                    HasSubstr("Bytes in use in this pool."),
                    ContainsRegex("\n2,[^,]+,/Memory/free,value,[0-9]+,")));
  fs::remove_all(root);
}

}  // namespace
}  // namespace testing_support
