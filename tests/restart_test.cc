// InitMonitor again while sampling threads run: start-up reloads the stylesheets and the
// transport that data passes use at that moment. Host monitors survive it and keep
// delivering values. Through the exported functions of a staged copy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/monitor_fixture.h"

using testing_support::kHeapId;
using testing_support::kSampleList;
using testing_support::MonitorFixture;
using testing_support::SampleData;
using testing_support::TestServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kHosts = 8;
constexpr int kRestartsPerBurst = 20;

int RunSeconds() {
  const char* configured = std::getenv("FEEDPROBE_RESTART_SECONDS");
  return configured ? std::atoi(configured) : 10;
}

TEST(CollectionRestart, InitMonitorWhileSamplingThreadsRun) {
  MonitorFixture fixture;
  fixture.ServeSample();
  std::vector<std::unique_ptr<TestServer>> servers;
  std::vector<std::string> hosts;
  for (int i = 1; i < kHosts; ++i) {
    auto server = std::make_unique<TestServer>();
    server->Reply("/list", 200, kSampleList, "text/xml");
    server->Reply("/data", 200, SampleData("12.5", "7"), "text/xml");
    server->KeepRequests(false);
    server->Start();
    hosts.push_back("127.0.0.1:" + std::to_string(server->port()));
    servers.push_back(std::move(server));
  }
  fixture.server().KeepRequests(false);
  // A pass is due at every GetNewData.
  ASSERT_EQ(fixture.Start("SamplingRate=1\n"), 0);
  hosts.push_back(fixture.host());
  for (const std::string& host : hosts) ASSERT_EQ(fixture.Activate(kHeapId, host), 0) << host;

  // Values delivered per host, counted by the collecting thread.
  std::vector<std::atomic<int64_t>> delivered(hosts.size());
  std::atomic<bool> stop{false};
  std::thread collector([&] {
    while (!stop) {
      for (size_t i = 0; i < hosts.size(); ++i) {
        SampleRecord record{};
        if (fixture.NewData(kHeapId, hosts[i], &record) == 0) {
          EXPECT_DOUBLE_EQ(record.value, 12.5);
          ++delivered[i];
        }
      }
    }
  });

  // Restarts back to back, in bursts; after each burst every host delivers a value again.
  auto end = Clock::now() + std::chrono::seconds(RunSeconds());
  int restarts = 0;
  bool started = true;
  while (started && Clock::now() < end) {
    std::vector<int64_t> before(hosts.size());
    for (size_t i = 0; i < hosts.size(); ++i) before[i] = delivered[i];
    for (int burst = 0; started && burst < kRestartsPerBurst; ++burst) {
      std::string text;
      // On failure the loop ends: the collector must be stopped before the test ends.
      started = fixture.plugin().Init(&text) == 0;
      EXPECT_TRUE(started) << text;
      ++restarts;
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
      auto limit = Clock::now() + std::chrono::seconds(10);
      while (delivered[i] == before[i] && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_GT(delivered[i], before[i]) << "no value from " << hosts[i] << " after restart "
                                         << restarts;
    }
  }
  stop = true;
  collector.join();
  EXPECT_GT(restarts, 1);
  RecordProperty("restarts", restarts);
  fixture.plugin().Terminate();
  for (auto& server : servers) server->Stop();
}

}  // namespace
