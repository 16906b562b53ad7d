// The Win32 platform services, run under Windows (or Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/debug_output.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/environment.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/tick.h"

namespace platform {
namespace {

// A temporary folder in the "/" form of the platform layer, removed with the fixture.
class TemporaryFolder {
 public:
  // The process id and a counter that grows with each fixture give every folder in one run its own
  // name, so parallel test processes do not collide.
  TemporaryFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("feedprobe-win-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }
  // The trailing "/" lets tests append file names directly, as in Path() + "out.txt".
  std::string Path() const { return NativePath(path_.string()) + "/"; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// Sets a variable for the test's duration in both the process and the C runtime's copy.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    _putenv_s(name, value.c_str());
  }
  // Setting an empty value with _putenv_s removes the variable again.
  ~ScopedVariable() { _putenv_s(name_, ""); }

 private:
  const char* name_;
};

// An unreadable file gives an empty string, because nothing is copied into content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(WinPaths, ModuleAndExecutableInSlashForm) {
  std::string executable = HostExecutablePath();
  EXPECT_EQ(FileNameOf(executable), "feedprobe_platform_tests.exe");
  // Paths must come back in the "/" form, even though Windows reports them with backslashes.
  EXPECT_EQ(executable.find('\\'), std::string::npos) << executable;
  EXPECT_TRUE(FileExists(executable));
  // The tests link the platform statically: this code's module is the executable.
  EXPECT_EQ(ModulePath(), executable);
  EXPECT_FALSE(FileExists(executable + ".missing"));
  // An empty path must not count as an existing file.
  EXPECT_FALSE(FileExists(""));
}

TEST(WinPaths, ProgramFolderAndAbsolutePaths) {
  EXPECT_EQ(ProgramFolder(), DirectoryOf(HostExecutablePath()));
  TemporaryFolder folder;
  {
    ScopedVariable program_dir("FEEDPROBE_PROGRAM_DIR", folder.Path() + "bin\\");
    // The variable's backslash form with its trailing separator comes back as a "/" folder that
    // ends in "/".
    EXPECT_EQ(ProgramFolder(), folder.Path() + "bin/");
  }
  EXPECT_EQ(AbsolutePath("C:/x/y"), "C:/x/y");
  // Drive-absolute and UNC paths come back unchanged, backslashes included; only relative paths
  // are joined to the current folder.
  EXPECT_EQ(AbsolutePath("C:\\x"), "C:\\x");
  EXPECT_EQ(AbsolutePath("//server/share"), "//server/share");
  std::string relative = AbsolutePath("dat/x.ini");
  EXPECT_EQ(relative, NativePath(std::filesystem::current_path().string()) + "/dat/x.ini");
  EXPECT_TRUE(FileExists(folder.Path()));
}

TEST(WinEnvironment, MissingEmptyAndSetDiffer) {
  EXPECT_FALSE(EnvironmentValue("FEEDPROBE_TEST_UNSET_VARIABLE"));
  ASSERT_TRUE(SetEnvironmentVariableA("FEEDPROBE_TEST_EMPTY", ""));
  // A variable set to "" must read as an empty string, not as missing, which is why
  // EnvironmentValue checks the last error.
  EXPECT_EQ(EnvironmentValue("FEEDPROBE_TEST_EMPTY"), std::optional<std::string>(""));
  SetEnvironmentVariableA("FEEDPROBE_TEST_EMPTY", nullptr);
  std::string long_value(5000, 'v');
  ScopedVariable variable("FEEDPROBE_TEST_LONG", long_value);
  // 5000 characters check that the value is read in full, with the size of the first call used for
  // the second.
  EXPECT_EQ(EnvironmentValue("FEEDPROBE_TEST_LONG"), long_value);
  EXPECT_FALSE(ComputerName().empty());
  // ComputerName cuts the name to at most 15 characters.
  EXPECT_LE(ComputerName().size(), 15u);
  EXPECT_EQ(CurrentProcessId(), GetCurrentProcessId());
}

TEST(WinTick, AdvancesInMilliseconds) {
  // The tick moves in steps of the system timer (about 16 ms; under Wine as well), so each
  // bound allows two steps.
  constexpr uint32_t kSteps = 32;
  auto clock_before = std::chrono::steady_clock::now();
  uint32_t before = TickCount();
  Sleep(200);
  uint32_t elapsed = TickCount() - before;
  auto clock_elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - clock_before);
  // With kSteps = 32 the tick must show at least 200 - 32 = 168 ms and at most the steady clock's
  // elapsed time plus 32 ms.
  EXPECT_GE(elapsed, 200u - kSteps);
  EXPECT_LE(elapsed, static_cast<uint32_t>(clock_elapsed.count()) + kSteps);
}

TEST(WinDynamicLibrary, SystemLibraryAndMissingOnes) {
  DynamicLibrary kernel;
  ASSERT_TRUE(kernel.Open("kernel32.dll")) << kernel.Error();
  EXPECT_NE(kernel.Symbol("GetTickCount"), nullptr);
  EXPECT_EQ(kernel.Symbol("FeedprobeNoSuchFunction"), nullptr);
  DynamicLibrary moved(std::move(kernel));
  EXPECT_TRUE(moved.IsOpen());
  // Moving transfers the handle, so the source is no longer open.
  EXPECT_FALSE(kernel.IsOpen());

  DynamicLibrary missing;
  EXPECT_FALSE(missing.Open("C:/feedprobe/no-such-library.dll"));
  EXPECT_FALSE(missing.Error().empty());
  // A failed Open leaves no handle, so Symbol gives null.
  EXPECT_EQ(missing.Symbol("GetTickCount"), nullptr);
}

TEST(WinDynamicLibrary, BareNameIsFoundInTheProgramFolderFirst) {
  // A copy of a system library under a name the loader's search cannot find.
  TemporaryFolder folder;
  char system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  std::filesystem::copy_file(std::string(system) + "\\version.dll",
                             folder.Path() + "feedprobe-local.dll");
  // The variable points the program folder at the copy, so a bare name must be looked up there
  // before the system's search.
  ScopedVariable program_dir("FEEDPROBE_PROGRAM_DIR", folder.Path());
  DynamicLibrary local;
  ASSERT_TRUE(local.Open("feedprobe-local.dll")) << local.Error();
  EXPECT_NE(local.Symbol("GetFileVersionInfoSizeA"), nullptr);
}

TEST(WinDebugOutput, AppendsToTheConfiguredFile) {
  TemporaryFolder folder;
  std::string file = folder.Path() + "debug.txt";
  {
    ScopedVariable target("FEEDPROBE_DEBUG_OUTPUT", file);
    EXPECT_TRUE(DebugOutputEnabled());
    DebugOutput("first\n");
    DebugOutput("second\n");
  }
  // By now the variable is removed, so this line must not reach the file, which holds only the
  // first two lines.
  DebugOutput("after\n");
  EXPECT_EQ(ReadFile(file), "first\nsecond\n");
}

// Sleeps for the process tests below, in a second run of this executable.
TEST(WinProcessHelper, DISABLED_Sleeper) { Sleep(30000); }

TEST(WinProcess, CommandLineReachesTheProgramAsItIs) {
  TemporaryFolder folder;
  std::string error;
  // cmd reads the line itself: "&" separates its commands, and the quoted text stays one
  // argument of echo.
  auto process = Process::Start(R"(cmd.exe /c "echo "a  b"> out.txt& cd>> out.txt& exit 3")",
                                folder.Path(), &error);
  ASSERT_TRUE(process) << error;
  int code = -1;
  ASSERT_TRUE(process->Wait(30000, &code));
  EXPECT_EQ(code, 3);
  std::string output = ReadFile(folder.Path() + "out.txt");
  // The quoted text keeps its two blanks, which shows that the line reached cmd as it was written.
  EXPECT_NE(output.find("\"a  b\""), std::string::npos) << output;
  std::string working = NativePath(folder.Path());
  // Path() ends in "/" but cd prints no trailing separator, so the last character is dropped
  // before comparing.
  working.pop_back();
  std::string cd_line = output.substr(output.find('\n') + 1);
  EXPECT_EQ(NativePath(cd_line.substr(0, cd_line.find_first_of("\r\n"))), working) << output;
}

TEST(WinProcess, MissingProgramFailsAndLongRunnerCanBeKilled) {
  std::string error;
  EXPECT_FALSE(Process::Start("C:\\feedprobe\\no-such-program.exe -version", "", &error));
  EXPECT_FALSE(error.empty());
  // A line of blanks splits into no arguments, so Start fails before any process is created.
  EXPECT_FALSE(Process::Start("  ", "", &error));

  std::string self = HostExecutablePath();
  // The helper test is disabled, so it runs only in this second copy of the executable, which
  // sleeps for 30 seconds.
  auto sleeper = Process::Start("\"" + self + "\" --gtest_also_run_disabled_tests " +
                                    "--gtest_filter=WinProcessHelper.DISABLED_Sleeper",
                                "", &error);
  ASSERT_TRUE(sleeper) << error;
  EXPECT_GT(sleeper->pid(), 0);
  int code = 0;
  EXPECT_FALSE(sleeper->Wait(50, &code));
  sleeper->Kill();
  EXPECT_TRUE(sleeper->Wait(0, &code));
  // After Kill the test expects exit code 1.
  EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace platform
