// Start-up settings that no export shows: run against the unit test executable itself,
// whose file name is its monitor type.
#include "feedprobe/plugin/lifecycle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "feedprobe/plugin/plugin_state.h"
#include "platform/os/paths.h"

namespace feedprobe {
namespace {

// Each test gets a fresh temporary folder with a message file and a program folder named by
// FEEDPROBE_PROGRAM_DIR; the configuration file carries the executable's own name as its monitor
// type.
class StartupSettings : public testing::Test {
 protected:
  void SetUp() override {
    root_ = (std::filesystem::temp_directory_path() / "feedprobe-unit-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of root_'s buffer in place; a null result ends the test before
    // any folder is used.
    ASSERT_NE(mkdtemp(root_.data()), nullptr);
    std::filesystem::create_directories(root_ + "/bin");
    std::filesystem::create_directories(root_ + "/dat/monitors");
    // Without this file InitMonitor fails early at AddFile.
    std::ofstream(root_ + "/dat/vk_mon_xml_msgs.e2") << "-47598 missing %1\n";
    setenv("FEEDPROBE_PROGRAM_DIR", (root_ + "/bin").c_str(), 1);
    type_ = platform::FileNameOf(platform::ModulePath());
    // With no previous configuration, InitMonitor starts from a default LoadedConfiguration
    // instead of copying one left by an earlier test.
    State().Publish(nullptr);
  }
  void TearDown() override {
    TerminateMonitor();
    unsetenv("FEEDPROBE_PROGRAM_DIR");
    std::filesystem::remove_all(root_);
  }
  void WriteConfig(const std::string& body) {
    // The section is named after the type, so TraceConfiguration finds it and its keys are read.
    std::ofstream(root_ + "/dat/monitors/" + type_ + ".ini") << "[" << type_ << "]\n" << body;
  }
  std::string root_, type_;
};

TEST_F(StartupSettings, DebugUrlsOnlyInDebugMode) {
  WriteConfig("DebugMode=0\nDebugListFile=/tmp/list.xml\nDebugDataFile=/tmp/data.xml\n");
  ASSERT_EQ(InitMonitor(nullptr, nullptr, 0), 0);
  EXPECT_FALSE(State().Loaded()->debug_mode);
  // With DebugMode=0, ReadProcessSettings never reads the file keys.
  EXPECT_EQ(State().Loaded()->debug_list_url, "");
  EXPECT_EQ(State().Loaded()->debug_data_url, "");

  // This start-up copies the previous configuration, so the data URL is still the earlier empty
  // one, and the empty DebugDataFile leaves it that way.
  WriteConfig("DebugMode=1\nDebugListFile=/tmp/list.xml\nDebugDataFile=\n");
  ASSERT_EQ(InitMonitor(nullptr, nullptr, 0), 0);
  EXPECT_TRUE(State().Loaded()->debug_mode);
  EXPECT_EQ(State().Loaded()->debug_list_url, "file:///tmp/list.xml");
  EXPECT_EQ(State().Loaded()->debug_data_url, "");
}

TEST_F(StartupSettings, FlagsAndRate) {
  WriteConfig("QueryLoginInfo=1\nRefreshMetricList=yes\nShowNameWhenNoDescription=2\n");
  // ReadProcessSettings uses the current rate as the default, so without a SamplingRate key it
  // stays at 3000.
  State().sampling_rate = 3000;
  ASSERT_EQ(InitMonitor(nullptr, nullptr, 0), 0);
  EXPECT_TRUE(State().query_login_info);
  EXPECT_FALSE(State().refresh_metric_list);  // a non-number reads as 0
  EXPECT_TRUE(State().show_name_when_no_description);
  EXPECT_EQ(State().sampling_rate.load(), 3000u);
  ASSERT_TRUE(State().registry);
  ASSERT_TRUE(State().saved_numeric_locale);
  TerminateMonitor();
  EXPECT_FALSE(State().registry);
  EXPECT_FALSE(State().saved_numeric_locale);
}

TEST_F(StartupSettings, NonNumericSamplingRateReadsAsZero) {
  WriteConfig("SamplingRate=fast\n");
  ASSERT_EQ(InitMonitor(nullptr, nullptr, 0), 0);
  EXPECT_EQ(State().sampling_rate.load(), 0u);
  // The state is process-wide and SetUp does not reset the rate, so later tests would otherwise
  // start from 0.
  State().sampling_rate = 3000;
}

TEST_F(StartupSettings, ExtensionEntryIsFoundInTheProgramFolder) {
  std::filesystem::copy_file(std::string(FEEDPROBE_TEST_FIXTURES_DIR) + "/test_extension.so",
                             root_ + "/bin/test_extension.so");
  WriteConfig("ExtensionDll=test_extension.so\n");
  ASSERT_EQ(InitMonitor(nullptr, nullptr, 0), 0);
  StartPullhubFunction start_pullhub = State().start_pullhub.load();
  ASSERT_NE(start_pullhub, nullptr);
  int32_t port = 80;
  char text[2000] = {};
  setenv("FEEDPROBE_TEST_EXTENSION_PORT", "9001", 1);
  EXPECT_EQ(start_pullhub("localhost", &port, text), 1);
  unsetenv("FEEDPROBE_TEST_EXTENSION_PORT");
  EXPECT_EQ(port, 9001);
  // TerminateMonitor's ReleaseTransport publishes a copy of the configuration without the
  // transport.
  ASSERT_TRUE(State().Loaded()->transport);
  TerminateMonitor();
  EXPECT_FALSE(State().Loaded()->transport);

  WriteConfig("ExtensionDll=missing-extension.so\n");
  // Cleared first, so the check shows that a library that fails to open leaves the entry unset
  // while start-up still succeeds.
  State().start_pullhub = nullptr;
  ASSERT_EQ(InitMonitor(nullptr, nullptr, 0), 0);
  EXPECT_EQ(State().start_pullhub.load(), nullptr);
}

}  // namespace
}  // namespace feedprobe
