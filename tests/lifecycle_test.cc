// Start-up and shut-down through the exported functions of staged plug-in copies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/plugin_copy.h"
#include "support/program_folder.h"

using testing::HasSubstr;
using testing::StartsWith;
using testing_support::PluginCopy;
using testing_support::ProgramFolder;

namespace {

// The sampling rate a copy runs with: SetMonitorRate refuses 0 and hands the current rate back.
uint32_t CurrentRate(const PluginCopy& plugin) {
  uint32_t rate = 0;
  plugin.Get<decltype(::SetMonitorRate)>("SetMonitorRate")(&rate);
  return rate;
}

// The copy alpha.beta finds its settings only if just the final extension is cut from its name.
// The file alpha.beta.ini and the section [alpha.beta] must both match, and the rate 4321 shows
// that section was read.
TEST(Lifecycle, MonitorTypeIsTheFileNameWithoutItsLastExtension) {
  ProgramFolder folder;
  folder.WriteMonitorConfig("alpha.beta.ini", "[alpha.beta]\nSamplingRate=4321\n");
  PluginCopy plugin(folder, "alpha.beta");
  // Both out-values start as sentinels so that any write by Init shows. On success, loaded is
  // expected to be set to 0.
  int32_t loaded = 99;
  std::string text = "untouched";
  EXPECT_EQ(plugin.Init(&text, &loaded), 0);
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(CurrentRate(plugin), 4321u);
  plugin.Terminate();
}

// The type's own file and the shared file both hold an [alpha] section, and the own file's 4000
// must win over the shared 9000.
TEST(Lifecycle, OwnFileWinsOverTheSharedFile) {
  ProgramFolder folder;
  folder.WriteMonitorConfig("alpha.ini", "[alpha]\nSamplingRate=4000\n");
  folder.WriteMonitorConfig("XMLMonitorShared.ini", "[alpha]\nSamplingRate=9000\n");
  PluginCopy plugin(folder, "alpha");
  ASSERT_EQ(plugin.Init(), 0);
  EXPECT_EQ(CurrentRate(plugin), 4000u);
  plugin.Terminate();
}

// The header [ALPHA] matches the type alpha despite the case difference, and the 7000 in [other]
// must not be picked up.
TEST(Lifecycle, SharedFileIsReadInTheMonitorTypesSection) {
  ProgramFolder folder;
  folder.WriteMonitorConfig("XMLMonitorShared.ini",
                            "[other]\nSamplingRate=7000\n[ALPHA]\nSamplingRate=9000\n");
  PluginCopy plugin(folder, "alpha");
  ASSERT_EQ(plugin.Init(), 0);
  EXPECT_EQ(CurrentRate(plugin), 9000u);
  plugin.Terminate();
}

// With no configuration at all, Init fails with 2, names the missing file and the function, and
// leaves loaded at 99. Terminate after a failed Init, even twice, must be accepted.
TEST(Lifecycle, MissingConfigurationFails) {
  ProgramFolder folder;
  PluginCopy plugin(folder, "alpha");
  std::string text;
  int32_t loaded = 99;
  EXPECT_EQ(plugin.Init(&text, &loaded), 2);
  EXPECT_THAT(text, HasSubstr("No monitor configuration file"));
  EXPECT_THAT(text, HasSubstr("InitMonitor"));
  EXPECT_EQ(loaded, 99);
  plugin.Terminate();
  plugin.Terminate();
}

TEST(Lifecycle, MissingCatalogueGivesTheFixedText) {
  ProgramFolder folder;
  folder.WriteMonitorConfig("alpha.ini", "[alpha]\n");
  // Deleting the message catalogue makes Init fail with an exact text: the bin folder, then ../dat
  // and the file name, closed by a period.
  folder.Remove("dat/vk_mon_xml_msgs.e2");
  PluginCopy plugin(folder, "alpha");
  std::string text;
  EXPECT_EQ(plugin.Init(&text), 2);
  EXPECT_EQ(text, "Error can not open resource file " + folder.bin() + "../dat/vk_mon_xml_msgs.e2.");
}

TEST(Lifecycle, MonitorTypeLongerThan63CharactersIsRefused) {
  ProgramFolder folder;
  // 64 characters is one past the limit. The 63-character type below proves the bound of 63 itself
  // is allowed.
  std::string type(64, 't');
  folder.WriteMonitorConfig(type + ".ini", "[" + type + "]\n");
  PluginCopy plugin(folder, type);
  std::string text;
  EXPECT_EQ(plugin.Init(&text), 2);
  EXPECT_THAT(text, HasSubstr(type));
  EXPECT_THAT(text, HasSubstr("longer than 63"));

  std::string fits(63, 'f');
  folder.WriteMonitorConfig(fits + ".ini", "[" + fits + "]\n");
  PluginCopy fitting(folder, fits);
  EXPECT_EQ(fitting.Init(), 0);
  fitting.Terminate();
}

// No configuration is written, so every call fails with 2 and produces text. The full text must be
// longer than 16 characters so that the capacity-16 call really truncates.
TEST(Lifecycle, FailureTextRespectsTheBufferCapacity) {
  ProgramFolder folder;
  PluginCopy plugin(folder, "alpha");
  auto init = plugin.Get<decltype(::InitMonitor)>("InitMonitor");
  std::string full;
  ASSERT_EQ(plugin.Init(&full), 2);
  ASSERT_GT(full.size(), 16u);

  std::vector<char> buffer(32, 'x');
  // Capacity 0: not a single byte of the buffer may change.
  EXPECT_EQ(init(0, 0, 0, 0, nullptr, buffer.data(), 0), 2);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(32, 'x'));

  // Capacity 1: only the terminating null fits, and byte 1 stays 'x'.
  EXPECT_EQ(init(0, 0, 0, 0, nullptr, buffer.data(), 1), 2);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'x');

  // Capacity 16: 15 characters plus the null are written, and byte 16 is left untouched.
  EXPECT_EQ(init(0, 0, 0, 0, nullptr, buffer.data(), 16), 2);
  EXPECT_EQ(std::string(buffer.data()), full.substr(0, 15));
  EXPECT_EQ(buffer[16], 'x');
}

// Terminate before any Init, two Inits in a row and two Terminates in a row must all be accepted,
// and a later Init must still succeed.
TEST(Lifecycle, RepeatedStartAndStopDoNoHarm) {
  ProgramFolder folder;
  folder.WriteMonitorConfig("alpha.ini", "[alpha]\n");
  PluginCopy plugin(folder, "alpha");
  plugin.Terminate();
  ASSERT_EQ(plugin.Init(), 0);
  ASSERT_EQ(plugin.Init(), 0);
  plugin.Terminate();
  plugin.Terminate();
  ASSERT_EQ(plugin.Init(), 0);
  plugin.Terminate();
}

// Two copies loaded in one process must not share a rate. Raising alpha to 8000 leaves beta at
// 6000, and the set call itself is expected to return -1.
TEST(Lifecycle, TwoCopiesInOneProcessKeepTheirOwnState) {
  ProgramFolder folder;
  folder.WriteMonitorConfig("alpha.ini", "[alpha]\nSamplingRate=4000\n");
  folder.WriteMonitorConfig("beta.ini", "[beta]\nSamplingRate=6000\n");
  PluginCopy alpha(folder, "alpha");
  PluginCopy beta(folder, "beta");
  ASSERT_EQ(alpha.Init(), 0);
  ASSERT_EQ(beta.Init(), 0);
  EXPECT_EQ(CurrentRate(alpha), 4000u);
  EXPECT_EQ(CurrentRate(beta), 6000u);

  uint32_t raised = 8000;
  EXPECT_EQ(alpha.Get<decltype(::SetMonitorRate)>("SetMonitorRate")(&raised), -1);
  EXPECT_EQ(CurrentRate(alpha), 8000u);
  EXPECT_EQ(CurrentRate(beta), 6000u);
  alpha.Terminate();
  beta.Terminate();
}

// InitMonitor resolves while a name outside the interface does not, and Get reports that failure
// with std::runtime_error.
TEST(Lifecycle, OnlyTheInterfaceIsExported) {
  ProgramFolder folder;
  PluginCopy plugin(folder, "alpha");
  EXPECT_NE(plugin.Get<void>("InitMonitor"), nullptr);
  EXPECT_THROW(plugin.Get<void>("_ZN9feedprobe5StateEv"), std::runtime_error);
#ifndef _WIN32
  // The exception class travels by its type information, which the dynamic loader merges.
  EXPECT_NE(plugin.Get<void>("_ZTV16CVkBaseException"), nullptr);
#endif
}

}  // namespace
