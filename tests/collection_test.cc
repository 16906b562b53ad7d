// Data collection end to end: activation, sampling and hand-off through the exported functions
// of a staged copy, against a real HTTP server on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "support/monitor_fixture.h"

using testing::HasSubstr;
using testing_support::kHeapId;
using testing_support::kThreadsId;
using testing_support::MonitorFixture;
using testing_support::SampleData;

namespace {

TEST(Collection, RoadOfOneSample) {
  MonitorFixture fixture;
  fixture.ServeSample();
  ASSERT_EQ(fixture.Start("SamplingRate=3000\n"), 0);
  std::string text = "untouched";
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host(), nullptr, &text), 0) << text;
  EXPECT_EQ(fixture.RequestsFor("/list"), 1);

  SampleRecord record{};
  record.status = 99;
  record.unused = 42;
  ASSERT_EQ(fixture.WaitForValue(kHeapId, fixture.host(), &record), 0);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_EQ(record.status, 0);
  EXPECT_EQ(record.unused, 42);
  EXPECT_DOUBLE_EQ(record.value, 12.5);
  EXPECT_LE(std::abs(now - record.seconds), 5);

  // The value is consumed: the next call has nothing new and leaves the record alone.
  SampleRecord untouched{};
  untouched.value = -1;
  EXPECT_EQ(fixture.NewData(kHeapId, fixture.host(), &untouched), 1);
  EXPECT_DOUBLE_EQ(untouched.value, -1);
  // A counter that is not active gets no value.
  EXPECT_EQ(fixture.NewData(kThreadsId, fixture.host(), &untouched), 1);
}

TEST(Collection, ValueTextsAreConvertedInTheCLocale) {
  MonitorFixture fixture;
  fixture.ServeSample();
  ASSERT_EQ(fixture.Start("SamplingRate=100\n"), 0);
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host()), 0);
  struct Case {
    const char* text;
    int32_t result;
    double value;
  } cases[] = {{"12,5", 0, 12}, {" 7", 0, 7}, {"?x", 0, 0}, {"1e3", 0, 1000}, {"N/A", 8, 0}};
  for (const Case& c : cases) {
    fixture.SetData(SampleData(c.text, "1"));
    SampleRecord record{};
    int32_t result = -1;
    std::string text;
    for (int i = 0; i < 200 && result != c.result; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      result = fixture.NewData(kHeapId, fixture.host(), &record, &text);
    }
    EXPECT_EQ(result, c.result) << c.text;
    if (c.result == 0) {
      EXPECT_DOUBLE_EQ(record.value, c.value) << c.text;
    } else {
      EXPECT_THAT(text, HasSubstr("N/A"));
    }
  }
  // A text that is not a number keeps being reported, with its text only once.
  std::string again = "x";
  EXPECT_EQ(fixture.NewData(kHeapId, fixture.host(), nullptr, &again), 8);
  EXPECT_EQ(again, "");
}

TEST(Collection, PassesAreThrottledToAFractionOfTheRate) {
  MonitorFixture fixture;
  fixture.ServeSample();
  ASSERT_EQ(fixture.Start("SamplingRate=3000\n"), 0);
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host()), 0);
  // Calls every 500 ms for about 4.5 s: a pass is due every 900 ms, so about one per second.
  for (int i = 0; i < 10; ++i) {
    fixture.NewData(kHeapId, fixture.host(), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  int passes = fixture.RequestsFor("/data");
  EXPECT_GE(passes, 3);
  EXPECT_LE(passes, 6);
}

TEST(Collection, UnknownHostIsReportedOnce) {
  MonitorFixture fixture;
  fixture.ServeSample();
  ASSERT_EQ(fixture.Start(), 0);
  std::string text;
  EXPECT_EQ(fixture.NewData(kHeapId, "nowhere", nullptr, &text), 2);
  EXPECT_THAT(text, HasSubstr("nowhere"));
  EXPECT_EQ(fixture.NewData(kHeapId, "nowhere", nullptr, &text), 2);
  EXPECT_EQ(text, "");
  EXPECT_EQ(fixture.Deactivate(kHeapId, "nowhere", &text), 2);
  EXPECT_THAT(text, HasSubstr("(entry point DeactivateMeasurement)"));
}

TEST(Collection, LastDeactivationReleasesTheHost) {
  MonitorFixture fixture;
  fixture.ServeSample();
  ASSERT_EQ(fixture.Start(), 0);
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host()), 0);
  ASSERT_EQ(fixture.Activate(kThreadsId, fixture.host()), 0);
  EXPECT_EQ(fixture.Deactivate(kHeapId, fixture.host()), 0);
  EXPECT_EQ(fixture.NewData(kThreadsId, fixture.host(), nullptr), 1);
  EXPECT_EQ(fixture.Deactivate(kThreadsId, fixture.host()), 0);
  EXPECT_EQ(fixture.NewData(kThreadsId, fixture.host(), nullptr), 2);
}

// Asks for the heap counter until GetNewData reports a failure (2) or 4 s pass; the last result.
int32_t WaitForFailure(MonitorFixture& fixture, std::string* text) {
  int32_t result = -1;
  for (int i = 0; i < 200 && result != 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    result = fixture.NewData(kHeapId, fixture.host(), nullptr, text);
  }
  return result;
}

TEST(Collection, FailedDataPassIsReportedOnce) {
  MonitorFixture fixture;
  fixture.server().Reply("/list", 200, testing_support::kSampleList, "text/xml");
  fixture.server().Reply("/data", 500, "<html>down</html>", "text/html");
  ASSERT_EQ(fixture.Start("SamplingRate=100\n"), 0);
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host()), 0);
  std::string text;
  ASSERT_EQ(WaitForFailure(fixture, &text), 2);
  EXPECT_THAT(text, HasSubstr("500"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(fixture.NewData(kHeapId, fixture.host(), nullptr, &text), 2);
  EXPECT_EQ(text, "");
}

// While the next attempt at a failing host runs, the host still shows its failure: a counter
// asked in between must not read as merely having no new value.
TEST(Collection, FailureStandsWhileTheNextPassRuns) {
  MonitorFixture fixture;
  fixture.server().Reply("/list", 200, testing_support::kSampleList, "text/xml");
  auto requests = std::make_shared<std::atomic<int>>(0);
  fixture.server().Get("/data", [requests](const httplib::Request&, httplib::Response& response) {
    // The first answer comes at once, every later one after a while.
    if (requests->fetch_add(1) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    response.status = 500;
    response.set_content("<html>down</html>", "text/html");
  });
  ASSERT_EQ(fixture.Start("SamplingRate=100\n"), 0);
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host()), 0);
  std::string text;
  ASSERT_EQ(WaitForFailure(fixture, &text), 2);
  // That call asked for the next pass, whose request now hangs for a while.
  for (int i = 0; i < 200 && requests->load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(requests->load(), 2);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(fixture.NewData(kHeapId, fixture.host(), nullptr, &text), 2) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(Collection, TestMachine) {
  MonitorFixture fixture;
  fixture.ServeSample();
  fixture.folder().Write("dat/monitors/debug-list.xml", "<PerformanceMonitor/>");
  ASSERT_EQ(fixture.Start("DebugMode=1\nDebugListFile=" + fixture.folder().monitors() +
                          "debug-list.xml\n"),
            0);
  std::string text = "x";
  EXPECT_EQ(fixture.Test(fixture.host(), nullptr, &text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(fixture.RequestsFor("/list"), 1);  // debug mode does not apply to a test
  EXPECT_EQ(fixture.Test("", nullptr, &text), 1);
  EXPECT_EQ(text, "Unspecified error");
  fixture.server().Stop();
  EXPECT_EQ(fixture.Test(fixture.host(), nullptr, &text), 1);
  EXPECT_THAT(text, HasSubstr(testing_support::kConnectionRefusedText));
}

// Debug files are configured paths like the stylesheets: relative to the program folder
// whatever the working folder, with "\\" read as "/".
TEST(Collection, DebugFilesAreReadRelativeToTheProgramFolder) {
  MonitorFixture fixture;
  fixture.ServeSample();
  fixture.folder().Write("dat/monitors/debug-list.xml", testing_support::kSampleList);
  fixture.folder().Write("dat/monitors/debug-data.xml", SampleData("42", "7"));
  ASSERT_EQ(fixture.Start("DebugMode=1\nDebugListFile=..\\dat\\monitors\\debug-list.xml\n"
                          "DebugDataFile=../dat/monitors/debug-data.xml\n"),
            0);
  std::string text;
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host(), nullptr, &text), 0) << text;
  SampleRecord record{};
  ASSERT_EQ(fixture.WaitForValue(kHeapId, fixture.host(), &record), 0);
  EXPECT_EQ(record.value, 42);
  EXPECT_EQ(fixture.RequestsFor("/data"), 0);
}

// "5 msgs" reaches the host as 5, as hosts have always received it; the trace says once per
// counter that the text was more than a number.
TEST(Collection, ValueThatIsOnlyPartlyANumberIsTracedOnce) {
  MonitorFixture fixture;
  std::string trace = fixture.folder().root() + "/trace.txt";
  testing_support::ScopedEnv output("FEEDPROBE_DEBUG_OUTPUT", trace);
  fixture.ServeSample();
  fixture.SetData(SampleData("5 msgs", "7"));
  ASSERT_EQ(fixture.Start("SamplingRate=100\n"), 0);
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host()), 0);
  ASSERT_EQ(fixture.Activate(kThreadsId, fixture.host()), 0);
  for (int delivered = 0; delivered < 3; ++delivered) {
    SampleRecord record{};
    ASSERT_EQ(fixture.WaitForValue(kHeapId, fixture.host(), &record), 0);
    EXPECT_EQ(record.value, 5);
  }
  std::string content = testing_support::ReadFile(trace);
  const std::string note = "the value \"5 msgs\" of id=" + std::string(kHeapId) +
                           " is not wholly a number";
  size_t first = content.find(note);
  ASSERT_NE(first, std::string::npos) << content;
  EXPECT_EQ(content.find(note, first + 1), std::string::npos) << content;
  EXPECT_EQ(content.find("of id=" + std::string(kThreadsId) + " is not wholly"), std::string::npos);
}

TEST(Collection, RefusedLoginNamesTheStatus) {
  MonitorFixture fixture;
  fixture.server().RequireBasic("monitor", "right");
  fixture.ServeSample();
  ASSERT_EQ(fixture.Start(), 0);
  std::string text;
  const char* wrong = R"(username="monitor" password="wrong" port="" useHttps="")";
  EXPECT_EQ(fixture.Test(fixture.host(), wrong, &text), 1);
  EXPECT_THAT(text, HasSubstr("401"));
  const char* right = R"(username="monitor" password="right" port="" useHttps="")";
  EXPECT_EQ(fixture.Test(fixture.host(), right, &text), 0) << text;
}

TEST(Collection, StalledServerIsTornDownPromptly) {
  MonitorFixture fixture;
  fixture.server().Reply("/list", 200, testing_support::kSampleList, "text/xml");
  fixture.server().Stall("/data");
  ASSERT_EQ(fixture.Start("SamplingRate=100\n"), 0);
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host()), 0);
  for (int i = 0; i < 100 && !fixture.server().WaitForStalled(1, std::chrono::milliseconds(50)); ++i)
    fixture.NewData(kHeapId, fixture.host(), nullptr);
  ASSERT_EQ(fixture.server().stalled(), 1);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fixture.Deactivate(kHeapId, fixture.host()), 0);
  // The abort ends the transfer: teardown does not wait for the server's 30 s inactivity limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  fixture.server().Release();
}

#ifndef _WIN32
// Lowers the soft open-file limit to nothing, so that every descriptor the process asks for is
// refused (even one that another thread has just closed), and puts the limit back when it ends.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = 0;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~NoDescriptorLeft() { setrlimit(RLIMIT_NOFILE, &saved_); }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

 private:
  rlimit saved_{};
};

// A host that cannot get a descriptor is not "unreachable": the text names the process's
// open-file limit and how many hosts share it, and the host delivers again once descriptors
// are free. The server closes every connection, so each data pass needs a new descriptor.
TEST(Collection, HostWithoutADescriptorNamesTheOpenFileLimit) {
  if (testing_support::kChecksNeedDescriptors) {
    GTEST_SKIP() << "the undefined-behaviour checks of this build need descriptors themselves";
  }
  MonitorFixture fixture;
  fixture.server().Reply("/list", 200, testing_support::kSampleList, "text/xml");
  fixture.server().Get("/data", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Connection", "close");
    response.set_content(SampleData("12.5", "7"), "text/xml");
  });
  ASSERT_EQ(fixture.Start("SamplingRate=100\n"), 0);
  ASSERT_EQ(fixture.Activate(kHeapId, fixture.host()), 0);
  SampleRecord record{};
  ASSERT_EQ(fixture.WaitForValue(kHeapId, fixture.host(), &record), 0);

  std::string text;
  {
    NoDescriptorLeft no_descriptor;
    for (int i = 0; i < 250 && text.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      fixture.NewData(kHeapId, fixture.host(), nullptr, &text);
    }
  }
  EXPECT_THAT(text, HasSubstr("open-file limit of 0 with 1 host "));
  EXPECT_THAT(text, HasSubstr(fixture.host()));
  EXPECT_THAT(text, testing::Not(HasSubstr(testing_support::kConnectionRefusedText)));

  EXPECT_EQ(fixture.WaitForValue(kHeapId, fixture.host(), &record), 0);
  EXPECT_DOUBLE_EQ(record.value, 12.5);
}
#endif

}  // namespace
