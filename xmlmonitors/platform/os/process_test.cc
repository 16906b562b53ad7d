/*
 * Runs real programs through Process: one checks that arguments are not interpreted by a shell and
 * that the working folder is used, the other that starting a missing program fails and that a
 * long-running child can be killed.
 */
#include "platform/os/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace platform {
namespace {

TEST(Process, RunsWithoutAShellInTheWorkingFolder) {
  std::string dir = (std::filesystem::temp_directory_path() / "feedprobe-proc-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string error;
  // The ";" reaches the program as text: no shell sees it.
  auto process = Process::Start(R"(sh -c "pwd > out.txt; exit 3" ";touch" injected)", dir, &error);
  ASSERT_TRUE(process) << error;
  int code = -1;
  ASSERT_TRUE(process->Wait(10000, &code));
  EXPECT_EQ(code, 3);
  std::ifstream out(dir + "/out.txt");
  std::string pwd;
  std::getline(out, pwd);
  EXPECT_EQ(std::filesystem::canonical(pwd), std::filesystem::canonical(dir));
  // sh -c takes ";touch" and "injected" as $0 and $1 of its script, so nothing creates this file.
  EXPECT_FALSE(std::filesystem::exists(dir + "/injected"));
  std::filesystem::remove_all(dir);
}

TEST(Process, MissingProgramFailsAndLongRunnerCanBeKilled) {
  std::string error;
  EXPECT_FALSE(Process::Start("/nonexistent/feedprobe-java -version", "", &error));
  EXPECT_FALSE(error.empty());
  auto sleeper = Process::Start("sleep 30", "", &error);
  ASSERT_TRUE(sleeper);
  int code = 0;
  EXPECT_FALSE(sleeper->Wait(50, &code));
  sleeper->Kill();
  // After Kill the child is already reaped, so Wait returns true at once even with a zero timeout.
  EXPECT_TRUE(sleeper->Wait(0, &code));
}

}  // namespace
}  // namespace platform
