// Servers that hang, trickle or break off, beside healthy ones, with the host calling from
// several threads at once: a hanging server never holds up a call for another host, nor a
// GetNewData for itself, and teardown of stalled transfers is bounded. Through the exported
// functions of a staged copy, against real servers on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/monitor_fixture.h"
#include "support/scripted_server.h"

using testing_support::kHeapId;
using testing_support::kSampleList;
using testing_support::kThreadsId;
using testing_support::MonitorFixture;
using testing_support::SampleData;
using testing_support::ScriptedServer;
using testing_support::TestServer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Liveness bounds, far above what a call costs: they tell "returns" from "hangs".
constexpr milliseconds kCallBound{2000};
constexpr milliseconds kDeliveryGapBound{3000};
// Teardown waits up to 3000 ms for a sampling thread; the rest is margin.
constexpr milliseconds kTeardownBound{3000 + 3000};
constexpr int kHostThreads = 4;

int64_t Ms(Clock::duration duration) {
  return std::chrono::duration_cast<milliseconds>(duration).count();
}

enum class Server {
  kHealthy,
  kHangBeforeAnswer,          // the data request is never answered
  kHangInHeaders,             // the data answer stops inside its headers
  kTrickle,                   // the data answer comes one byte a second
  kCloseMidBody,              // the data answer is cut off: the recovery runs at once
  kHostNotFoundThenHangPost,  // data "Host not found": the recovery's post is never answered
  kHostNotFoundThenHangLogin, // the same, with the login post of the recovery never answered
  kHangActivationPost,        // the activation request posted by GetNewData is never answered
};

const char* Name(Server server) {
  switch (server) {
    case Server::kHealthy: return "healthy";
    case Server::kHangBeforeAnswer: return "hangs before answering";
    case Server::kHangInHeaders: return "hangs in the headers";
    case Server::kTrickle: return "trickles";
    case Server::kCloseMidBody: return "closes mid-body";
    case Server::kHostNotFoundThenHangPost: return "host not found, recovery post hangs";
    case Server::kHostNotFoundThenHangLogin: return "host not found, login post hangs";
    case Server::kHangActivationPost: return "activation post hangs";
  }
  return "";
}

// Only here may GetNewData wait for the network: it posts the activation request itself.
bool GetNewDataMayBlock(Server server) { return server == Server::kHangActivationPost; }
// Host monitors that go by their last deactivation rather than by TerminateMonitor.
bool ReleasedByDeactivation(Server server) {
  return server == Server::kHangBeforeAnswer || server == Server::kHostNotFoundThenHangPost ||
         server == Server::kHostNotFoundThenHangLogin;
}

// One monitored host: the list, the login post and the activation post are answered (so
// that set-up and activation succeed), the data document misbehaves as its kind says.
class Site {
 public:
  explicit Site(Server kind) : kind_(kind) {}
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Serves the site on the given server (the fixture's own for the first healthy one).
  void ServeOn(TestServer& server) {
    http_ = &server;
    server.Reply("/list", 200, kSampleList, "text/xml");
    std::string data = SampleData("12.5", "7");
    switch (kind_) {
      case Server::kHangBeforeAnswer: server.Stall("/data"); break;
      case Server::kCloseMidBody:
        server.CloseMidBody("/data", data.substr(0, 40), data.size() + 100);
        break;
      case Server::kHostNotFoundThenHangPost:
      case Server::kHostNotFoundThenHangLogin:
        server.Reply("/data", 200, "Host not found", "text/plain");
        break;
      default: server.Reply("/data", 200, data, "text/xml"); break;
    }
    // Set-up's login post is answered; the one of the recovery is held.
    auto logins = std::make_shared<std::atomic<int>>(0);
    bool hold_login = kind_ == Server::kHostNotFoundThenHangLogin;
    server.Post("/login", [&server, logins, hold_login](const httplib::Request&,
                                                       httplib::Response& response) {
      if (hold_login && (*logins)++ > 0) server.Hold();
      response.set_content("OK", "text/plain");
    });
    if (kind_ == Server::kHangActivationPost) {
      server.Stall("/request");
    } else {
      server.Post("/request", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("", "text/plain");
      });
    }
    // Without a request URL the recovery posts to the server's root.
    if (kind_ == Server::kHostNotFoundThenHangPost) server.Stall(".*");
  }

  void Start() {
    if (kind_ == Server::kHangInHeaders || kind_ == Server::kTrickle) {
      std::string data = ScriptedServer::Response(200, SampleData("12.5", "7"));
      size_t held_at = kind_ == Server::kHangInHeaders ? data.find("Content-Length")
                                                       : data.find("\r\n\r\n") + 4;
      scripted_ = std::make_unique<ScriptedServer>();
      scripted_->On("/list", {ScriptedServer::Response(200, kSampleList)})
          .On("/data", {data, held_at, kind_ == Server::kTrickle ? milliseconds(1000)
                                                                  : milliseconds(0)})
          .On("/login", {ScriptedServer::Response(200, "OK", "text/plain")})
          .On("/request", {ScriptedServer::Response(200, "", "text/plain")});
      scripted_->Start();
      host_ = "127.0.0.1:" + std::to_string(scripted_->port());
      return;
    }
    if (!http_) {
      own_ = std::make_unique<TestServer>();
      ServeOn(*own_);
      own_->Start();
    }
    host_ = "127.0.0.1:" + std::to_string(http_->port());
  }

  // Whether the server holds a data answer at the moment (for the kinds that hang in it).
  bool HoldsData(milliseconds wait) const {
    switch (kind_) {
      case Server::kHangBeforeAnswer: return http_->WaitForStalled(1, wait);
      case Server::kHangInHeaders:
      case Server::kTrickle: return scripted_->WaitForHeld(1, wait);
      default: return true;
    }
  }

  void Release() {
    if (scripted_) scripted_->Release();
    if (http_) http_->Release();
  }
  void Stop() {
    if (scripted_) scripted_->Stop();
    if (own_) own_->Stop();
  }

  Server kind() const { return kind_; }
  const std::string& host() const { return host_; }

  // Value deliveries, from any host thread.
  void Delivered(Clock::time_point at) {
    std::lock_guard<std::mutex> lock(mutex_);
    deliveries_.push_back(at);
  }
  // The longest time without a value between from and to.
  Clock::duration LongestGap(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::duration gap{0};
    Clock::time_point last = from;
    for (Clock::time_point at : deliveries_) {
      if (at < from) continue;
      gap = std::max(gap, at - last);
      last = at;
    }
    return std::max(gap, to - last);
  }

 private:
  Server kind_;
  TestServer* http_ = nullptr;
  std::unique_ptr<TestServer> own_;
  std::unique_ptr<ScriptedServer> scripted_;
  std::string host_;
  std::mutex mutex_;
  std::vector<Clock::time_point> deliveries_;
};

struct Configuration {
  const char* name;
  std::string keys;
  std::vector<Server> servers;
};

void PrintTo(const Configuration& configuration, std::ostream* out) { *out << configuration.name; }

class CollectionHostileServers : public testing::TestWithParam<Configuration> {
 protected:
  // Runs one entry point call, timing it against the bound when bounded.
  // A call that hangs is reported once the servers let go of it at the end of the run.
  template <typename Call>
  int32_t Timed(int site, const char* name, bool bounded, Call call) {
    Clock::time_point started = Clock::now();
    int32_t result = call();
    Clock::duration took = Clock::now() - started;
    if (bounded && took > kCallBound) Overrun(site, name, took);
    return result;
  }

  void Overrun(int site, const char* name, Clock::duration took) {
    std::lock_guard<std::mutex> lock(failures_mutex_);
    failures_.push_back(std::string(name) + " for " + sites_[site]->host() + " (" +
                        Name(sites_[site]->kind()) + ") took " + std::to_string(Ms(took)) + " ms");
  }

  std::vector<std::unique_ptr<Site>> sites_;
  std::mutex failures_mutex_;
  std::vector<std::string> failures_;
};

int RunSeconds() {
  const char* configured = std::getenv("FEEDPROBE_HOSTILE_SECONDS");
  return configured ? std::atoi(configured) : 10;
}

TEST_P(CollectionHostileServers, NoHostIsHeldUpByAnother) {
  const Configuration& configuration = GetParam();
  MonitorFixture fixture;
  for (Server kind : configuration.servers) sites_.push_back(std::make_unique<Site>(kind));
  sites_[0]->ServeOn(fixture.server());  // the first site is healthy
  ASSERT_EQ(fixture.Start(configuration.keys), 0);
  for (auto& site : sites_) site->Start();

  // Every host monitor is set up and has its list before the run.
  for (auto& site : sites_) {
    std::string text;
    ASSERT_EQ(fixture.Activate(kHeapId, site->host(), nullptr, &text), 0)
        << Name(site->kind()) << ": " << text;
  }
  for (auto& site : sites_) {
    SampleRecord record{};
    if (site->kind() == Server::kHealthy) {
      ASSERT_EQ(fixture.WaitForValue(kHeapId, site->host(), &record), 0);
    }
  }

  // The data requests of the hanging servers are held before the run starts.
  for (auto& site : sites_) {
    for (int i = 0; i < 100 && !site->HoldsData(milliseconds(50)); ++i)
      fixture.NewData(kHeapId, site->host(), nullptr);
    ASSERT_TRUE(site->HoldsData(milliseconds(0))) << Name(site->kind());
  }

  auto set_rate = fixture.plugin().Get<decltype(::SetMonitorRate)>("SetMonitorRate");
  std::atomic<bool> stop{false};
  std::atomic<int> finished{0};
  // The last thread alone talks to a host whose GetNewData may block; the others share the
  // rest of the hosts.
  std::vector<int> blocking, shared;
  for (int i = 0; i < static_cast<int>(sites_.size()); ++i)
    (GetNewDataMayBlock(sites_[i]->kind()) ? blocking : shared).push_back(i);

  auto host_thread = [&](int thread) {
    const std::vector<int>& mine = thread == kHostThreads - 1 && !blocking.empty() ? blocking : shared;
    for (int round = 0; !stop; ++round) {
      for (int i : mine) {
        Site& site = *sites_[i];
        SampleRecord record{};
        bool bounded = !GetNewDataMayBlock(site.kind());
        if (Timed(i, "GetNewData", bounded,
                  [&] { return fixture.NewData(kHeapId, site.host(), &record); }) == 0) {
          EXPECT_DOUBLE_EQ(record.value, 12.5);
          site.Delivered(Clock::now());
        }
      }
      // A second counter comes and goes; the first keeps each host monitor alive.
      int i = mine[static_cast<size_t>(round + thread) % mine.size()];
      const std::string& host = sites_[i]->host();
      EXPECT_EQ(Timed(i, "ActivateMeasurement", true,
                      [&] { return fixture.Activate(kThreadsId, host); }),
                0);
      EXPECT_EQ(Timed(i, "DeActivateMeasurement", true,
                      [&] { return fixture.Deactivate(kThreadsId, host); }),
                0);
      uint32_t rate = 1000;
      Timed(i, "SetMonitorRate", true, [&] { return set_rate(&rate); });
      std::this_thread::sleep_for(milliseconds(20));
    }
    ++finished;
  };

  Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kHostThreads; ++thread) threads.emplace_back(host_thread, thread);
  std::this_thread::sleep_for(std::chrono::seconds(RunSeconds()));
  Clock::time_point end = Clock::now();

  stop = true;
  for (auto& site : sites_)
    if (GetNewDataMayBlock(site->kind())) site->Release();
  // Threads still in a call then hang: the servers let go so that the calls return.
  Clock::time_point deadline = Clock::now() + kCallBound + milliseconds(1000);
  while (finished < kHostThreads && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
  bool all_finished = finished == kHostThreads;
  if (!all_finished) {
    for (auto& site : sites_) site->Release();
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(all_finished) << "host threads still in a call after the run";
  for (const std::string& failure : failures_) ADD_FAILURE() << failure;

  for (auto& site : sites_) {
    if (site->kind() != Server::kHealthy) continue;
    EXPECT_LE(Ms(site->LongestGap(start, end)), kDeliveryGapBound.count())
        << "ms without a value from " << site->host();
  }

  // The last deactivation releases a host monitor whose transfer hangs within teardown's wait.
  for (auto& site : sites_) {
    if (!ReleasedByDeactivation(site->kind())) continue;
    Clock::time_point started = Clock::now();
    EXPECT_EQ(fixture.Deactivate(kHeapId, site->host()), 0);
    EXPECT_LE(Ms(Clock::now() - started), kTeardownBound.count()) << Name(site->kind());
    EXPECT_EQ(fixture.NewData(kHeapId, site->host(), nullptr), 2) << Name(site->kind());
  }
  // The rest, stalled transfers included, go with TerminateMonitor.
  Clock::time_point terminating = Clock::now();
  fixture.plugin().Terminate();
  EXPECT_LE(Ms(Clock::now() - terminating), kTeardownBound.count());
  for (auto& site : sites_) site->Stop();
}

const char kRate[] = "SamplingRate=1000\n";

INSTANTIATE_TEST_SUITE_P(
    Modes, CollectionHostileServers,
    testing::Values(
        Configuration{"Plain",
                      kRate,
                      {Server::kHealthy, Server::kHealthy, Server::kHangBeforeAnswer,
                       Server::kHangInHeaders, Server::kTrickle, Server::kCloseMidBody,
                       Server::kHostNotFoundThenHangPost}},
        Configuration{"CounterActivationWithLogin",
                      std::string(kRate) +
                          "ActivateCounters=1\nMetricRequestURL=/request\nInitHostURL=/login\n",
                      {Server::kHealthy, Server::kHealthy, Server::kHangBeforeAnswer,
                       Server::kHangInHeaders, Server::kTrickle, Server::kCloseMidBody,
                       Server::kHostNotFoundThenHangLogin, Server::kHangActivationPost}}),
    [](const testing::TestParamInfo<Configuration>& info) { return info.param.name; });

}  // namespace
