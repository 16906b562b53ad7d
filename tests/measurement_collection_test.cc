// GetMeasurementsCollection and GetUserDataStr through the exported functions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "support/monitor_fixture.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::kHeapId;
using testing_support::MonitorFixture;

namespace {

struct Collected {
  int32_t result;
  std::string output;
  std::string text;
};

// Fills a login record with the machine name and a fixed user, then runs one collection. The
// output is copied before FreeMonitorStringAllocation releases it, so that order must stay.
Collected Collect(MonitorFixture& fixture, const std::string& machine, const char* properties) {
  HostLoginRecord login{};
  std::strncpy(login.machine_name, machine.c_str(), 128);
  std::strcpy(login.user_name, "monitor");
  char* output = nullptr;
  // Zeroed so the text reads empty when the call writes nothing. Its full size of 1024 is passed
  // as the capacity.
  char text[1024] = {};
  Collected collected;
  collected.result = fixture.plugin().Get<decltype(::GetMeasurementsCollection)>(
      "GetMeasurementsCollection")(&login, properties, &output, text, sizeof text);
  collected.output = output ? output : "<none>";
  collected.text = text;
  fixture.plugin().Get<decltype(::FreeMonitorStringAllocation)>("FreeMonitorStringAllocation")(&output);
  return collected;
}

// Builds a properties document with a port and an account, the two props the tests look for in
// monitorData.
std::string Properties(const std::string& port) {
  return "<properties><prop name=\"port\"><value>" + port +
         "</value></prop><prop name=\"account\"><value>acme</value></prop></properties>";
}

TEST(MeasurementCollection, AnnotatedListWithMonitorData) {
  MonitorFixture fixture;
  fixture.ServeSample();
  ASSERT_EQ(fixture.Start(), 0);
  // The port comes from the properties: the machine name alone names a closed port.
  Collected collected = Collect(fixture, "127.0.0.1:1",
                                Properties(std::to_string(fixture.server().port())).c_str());
  ASSERT_EQ(collected.result, 0) << collected.text;
  const std::string& xml = collected.output;
  // rfind from position 0 can match only at the start, so the output must begin with the element
  // itself.
  EXPECT_EQ(xml.rfind("<PerformanceMonitor", 0), 0u) << xml;  // no declaration
  EXPECT_THAT(xml, HasSubstr("id=\"/PerformanceMonitor/object[(@name=&quot;JVM&quot;)]"));
  EXPECT_THAT(xml, HasSubstr("OnlinePresentationName=\"/JVM/Heap\""));
  EXPECT_THAT(xml, HasSubstr("desc=\"Heap in use\""));
  EXPECT_THAT(xml, HasSubstr("<monitorData><prop name=\"port\"><value>" +
                             std::to_string(fixture.server().port()) + "</value></prop></monitorData>"));
  // The account property is left out of monitorData unless EnableAccount is set, as the
  // account-mode test shows.
  EXPECT_THAT(xml, Not(HasSubstr("acme")));  // no account without account mode
  // The host monitor made for the call is gone again.
  EXPECT_EQ(fixture.NewData(kHeapId, "127.0.0.1:1", nullptr), 2);
}

TEST(MeasurementCollection, WithoutPropertiesAndForAnActiveHost) {
  MonitorFixture fixture;
  fixture.ServeSample();
  ASSERT_EQ(fixture.Start(), 0);
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host()), 0);
  Collected collected = Collect(fixture, fixture.host(), nullptr);
  ASSERT_EQ(collected.result, 0);
  EXPECT_THAT(collected.output, Not(HasSubstr("monitorData")));
  EXPECT_THAT(collected.output, HasSubstr("OnlinePresentationName=\"/JVM/Threads\""));
  EXPECT_EQ(fixture.RequestsFor("/list"), 2);  // a fresh list pass
  EXPECT_NE(fixture.NewData(kHeapId, fixture.host(), nullptr), 2);  // still registered
}

// A 128-character machine name makes the call take the host from LongMachineName in the
// properties. At 127 characters that element is ignored, so the all-'m' host fails with 1, gives
// no output and fills the text.
TEST(MeasurementCollection, LongMachineNameAndFailures) {
  MonitorFixture fixture;
  fixture.ServeSample();
  ASSERT_EQ(fixture.Start(), 0);
  std::string long_name(128, 'm');
  std::string properties = "<p><LongMachineName>" + fixture.host() + "</LongMachineName></p>";
  EXPECT_EQ(Collect(fixture, long_name, properties.c_str()).result, 0);
  // 127 characters: the long name is not looked at.
  Collected short_name = Collect(fixture, std::string(127, 'm'), properties.c_str());
  EXPECT_EQ(short_name.result, 1);
  EXPECT_EQ(short_name.output, "<none>");
  EXPECT_FALSE(short_name.text.empty());

  // Properties that do not parse give the fixed text "Failed to load xml".
  Collected broken = Collect(fixture, long_name, "<p>");
  EXPECT_EQ(broken.text, "Failed to load xml");

  // With the server stopped, collecting from its host fails with 1 and the connection-refused
  // text.
  fixture.server().Stop();
  Collected unreachable = Collect(fixture, fixture.host(), nullptr);
  EXPECT_EQ(unreachable.result, 1);
  EXPECT_THAT(unreachable.text, HasSubstr(testing_support::kConnectionRefusedText));
}

// With EnableAccount=1 in the settings, the account from the properties appears inside
// monitorData.
TEST(MeasurementCollection, AccountModeShowsTheAccount) {
  MonitorFixture fixture;
  fixture.ServeSample();
  ASSERT_EQ(fixture.Start("EnableAccount=1\n"), 0);
  Collected collected = Collect(fixture, fixture.host(),
                                Properties(std::to_string(fixture.server().port())).c_str());
  ASSERT_EQ(collected.result, 0) << collected.text;
  EXPECT_THAT(collected.output, HasSubstr("<monitorData><prop name=\"account\"><value>acme"));
}

}  // namespace
