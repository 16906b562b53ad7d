// The host monitor with a hand-moved clock and an in-process transport: the throttle of the
// sampling thread, the load step with its one recovery, the hand-off of values and
// activations, and the rule that no operation waits for another caller's transfer.
#include "feedprobe/collection/host_monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "feedprobe/xml/performance_monitor.h"
#include "support/fake_monitor_environment.h"
#include "support/fake_transport.h"

namespace feedprobe {
namespace {

using namespace std::chrono_literals;
using platform::xml::XmlNode;
using testing_support::Body;
using testing_support::FakeEnvironment;
using testing_support::FakeTransport;
using testing_support::Failure;
using testing_support::TransportAnswer;
using testing_support::Verb;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

// Tells "returns" from "hangs"; never a measure of speed.
constexpr auto kLiveness = 10s;

// The server's documents: its own format, which the stylesheets turn into a monitor document.
constexpr char kStats[] =
    R"(<stats><group name="jvm"><item name="heap" v="12"/><item name="free" v="3"/>)"
    R"(<item name="state" v="n/a"/></group></stats>)";
constexpr char kStatsToMonitor[] = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/stats">
    <PerformanceMonitor>
      <xsl:for-each select="group"><component name="{@name}">
        <xsl:for-each select="item"><counter name="{@name}" val="{@v}"/></xsl:for-each>
      </component></xsl:for-each>
    </PerformanceMonitor>
  </xsl:template>
</xsl:stylesheet>)";
// The activation request names the counters marked enabled in the metric list.
constexpr char kEnabledToRequest[] = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <activate><xsl:for-each select="//counter[@enabled='1']"><on name="{@name}"/></xsl:for-each></activate>
  </xsl:template>
</xsl:stylesheet>)";

const std::string kHeap = R"(/PerformanceMonitor/component[(@name="jvm")]/counter[(@name="heap")])";
const std::string kFree = R"(/PerformanceMonitor/component[(@name="jvm")]/counter[(@name="free")])";
const std::string kState =
    R"(/PerformanceMonitor/component[(@name="jvm")]/counter[(@name="state")])";

constexpr uint32_t kStartTick = 1'000'000;
constexpr platform::TimeOfDayValue kPassTime{1'700'000'000, 250'000};

XmlNode Stylesheet(const char* text) {
  platform::xml::XmlDocument document;
  EXPECT_TRUE(document.LoadXml(text));
  return document.DocumentElement();  // keeps its tree alive
}

// The request log as "read /data", "write /login" lines.
std::vector<std::string> RequestLines(const FakeTransport& transport) {
  std::vector<std::string> lines;
  for (const testing_support::TransportRequest& request : transport.Requests())
    lines.push_back((request.verb == Verb::kRead ? "read " : "write ") + request.target);
  return lines;
}

std::string PostedBody(const FakeTransport& transport, const std::string& target) {
  for (const testing_support::TransportRequest& request : transport.Requests())
    if (request.verb == Verb::kWrite && request.target == target) return request.body;
  return "(no post to " + target + ")";
}

std::string EnabledAttribute(HostMonitor& monitor, const std::string& identifier) {
  std::string enabled = "(none)";
  monitor.WithList([&](const XmlNode& root, std::map<std::string, bool>&) {
    XmlNode node = SelectNodeByPath(identifier, root);
    if (!node) enabled = "(no node)";
    else if (auto value = node.GetAttribute("enabled")) enabled = *value;
  });
  return enabled;
}

// Lets held transfers go when a test leaves, before the threads that wait for them are joined.
class ReleaseOnExit {
 public:
  explicit ReleaseOnExit(FakeTransport& transport) : transport_(transport) {}
  ~ReleaseOnExit() { transport_.ReleaseHeld(); }
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

 private:
  FakeTransport& transport_;
};

struct Options {
  bool init_url = false;      // InitHostURL configured: the login post
  bool counter_mode = false;  // ActivateCounters with MetricRequestURL
};

class CollectionHostMonitor : public testing::Test {
 protected:
  void TearDown() override { Stop(); }

  // A host monitor for host "srv" whose server answers the list and the data with kStats and
  // every post with OK. Any earlier one is stopped first.
  void Start(Options options) {
    Stop();
    environment_ = std::make_shared<FakeEnvironment>();
    transport_ = FakeTransport::Create();
    environment_->SetTicks(kStartTick);
    environment_->SetTimeOfDay(kPassTime);
    environment_->Set("MetricListURL", "/list");
    environment_->Set("MetricDataURL", "/data");
    if (options.init_url) environment_->Set("InitHostURL", "/login");
    if (options.counter_mode) {
      environment_->Set("ActivateCounters", "1");
      environment_->Set("MetricRequestURL", "/activate");
    }
    for (const char* target : {"/list", "/data"}) transport_->Answer(target, {Body(kStats)});
    // Outside counter activation mode a recovery's re-send goes to an empty request URL.
    for (const char* target : {"/login", "/activate", ""}) transport_->Answer(target, {Body("OK")});

    auto loaded = std::make_shared<LoadedConfiguration>();
    transport_->AddRef();
    loaded->transport = platform::ComPtr<IMonitorTransport>::Adopt(transport_.get());
    loaded->metric_list_xsl = Stylesheet(kStatsToMonitor);
    loaded->metric_data_xsl = Stylesheet(kStatsToMonitor);
    loaded->metric_request_xsl = Stylesheet(kEnabledToRequest);
    environment_->SetLoaded(loaded);

    monitor_ = std::make_shared<HostMonitor>(environment_);
    ASSERT_TRUE(monitor_->SetUp("srv", nullptr));
  }

  void Stop() {
    if (transport_) transport_->ReleaseHeld();
    if (monitor_) monitor_->Teardown();
    monitor_.reset();
  }

  // Wakes the sampling thread twice and returns once the second wake-up has begun: the first
  // one, with any pass it ran, is over by then. Only the test may wake the thread meanwhile.
  void WakeSampler() {
    for (int i = 0; i < 2; ++i) {
      uint64_t reads = environment_->rate_reads();
      monitor_->Signal();
      ASSERT_TRUE(environment_->WaitForRateReads(reads + 1, kLiveness)) << "sampling thread hangs";
    }
  }

  size_t DataReads() const { return transport_->Count(Verb::kRead, "/data"); }

  std::shared_ptr<FakeEnvironment> environment_;
  platform::ComPtr<FakeTransport> transport_;
  std::shared_ptr<HostMonitor> monitor_;
};

// A wake-up runs a data pass only when 0.3 x the sampling rate of that wake-up has passed
// since the last list or data load.
TEST_F(CollectionHostMonitor, ThrottleLetsADataPassThroughOnlyAfterThreeTenthsOfTheRate) {
  struct Case {
    const char* name;
    uint32_t load_tick;  // when the last load happened
    bool list_pass;      // the last load was a list pass, else a data pass
    uint32_t rate_at_load;
    uint32_t rate_at_wake;
    uint32_t elapsed;
    bool passes;
  } cases[] = {
      {"just before 0.3 x rate", kStartTick, false, 3000, 3000, 899, false},
      {"at 0.3 x rate", kStartTick, false, 3000, 3000, 900, true},
      {"a list pass postpones the data pass", kStartTick, true, 3000, 3000, 899, false},
      {"due after the list pass", kStartTick, true, 3000, 3000, 900, true},
      {"a lower rate applies at the next wake-up", kStartTick, false, 3000, 1000, 300, true},
      {"a higher rate applies at the next wake-up", kStartTick, false, 1000, 3000, 899, false},
      {"the tick wraps, not yet due", 0xFFFFFE00u, false, 3000, 3000, 899, false},
      {"the tick wraps, due", 0xFFFFFE00u, false, 3000, 3000, 900, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Start({}));
    environment_->SetTicks(c.load_tick);
    environment_->SetRate(c.rate_at_load);
    if (c.list_pass) {
      ASSERT_TRUE(monitor_->ListPass());
    } else {
      // Nothing was loaded yet, so the first request is due.
      monitor_->RequestSample();
      ASSERT_TRUE(transport_->WaitForRequests(Verb::kRead, "/data", 1, kLiveness));
      ASSERT_NO_FATAL_FAILURE(WakeSampler());
    }
    size_t reads = DataReads();

    environment_->SetRate(c.rate_at_wake);
    environment_->Advance(c.elapsed);
    monitor_->RequestSample();
    if (c.passes) {
      ASSERT_TRUE(transport_->WaitForRequests(Verb::kRead, "/data", reads + 1, kLiveness));
    }
    // A wake-up whatever RequestSample decided: the thread's own check must hold it back too.
    ASSERT_NO_FATAL_FAILURE(WakeSampler());
    EXPECT_EQ(DataReads(), reads + (c.passes ? 1 : 0));
  }
}

// A data URL answering "Host not found", or a failed transfer, gets exactly one recovery: the
// login post (when configured), one re-send of the active counters, one more read.
TEST_F(CollectionHostMonitor, LoadStepRecoversOnceFromALostHostOnly) {
  struct Case {
    const char* name;
    Options options;
    TransportAnswer first_answer;
    bool recovers;
  } cases[] = {
      {"Host not found", {}, Body("Host not found"), true},
      {"Host not found, with login", {.init_url = true}, Body("Host not found"), true},
      {"Host not found, counter activation", {true, true}, Body("Host not found"), true},
      {"failed transfer", {.init_url = true}, Failure("connection reset"), true},
      {"failed transfer, counter activation", {.counter_mode = true}, Failure("reset"), true},
      {"another answer that does not parse", {true, true}, Body("<stats><open>"), false},
      {"Host not found, and more", {.init_url = true}, Body("Host not found."), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Start(c.options));
    monitor_->Activate(kHeap);
    monitor_->Activate(kState);
    transport_->Answer("/data", {c.first_answer, Body(kStats)});
    transport_->ClearRequests();

    EXPECT_EQ(monitor_->DataPass(), c.recovers);

    std::vector<std::string> expected = {"read /data"};
    const std::string request_url = c.options.counter_mode ? "/activate" : "";
    if (c.recovers) {
      if (c.options.init_url) expected.push_back("write /login");
      expected.push_back("write " + request_url);
      expected.push_back("read /data");
    }
    EXPECT_THAT(RequestLines(*transport_.get()), ElementsAreArray(expected));
    if (!c.recovers) continue;
    if (c.options.init_url) {
      EXPECT_THAT(PostedBody(*transport_.get(), "/login"), HasSubstr("host=\"srv\""));
    }
    // The re-send names the active counters, and only them.
    std::string request = PostedBody(*transport_.get(), request_url);
    EXPECT_THAT(request, HasSubstr("<on name=\"heap\"/>"));
    EXPECT_THAT(request, HasSubstr("<on name=\"state\"/>"));
    EXPECT_THAT(request, Not(HasSubstr("free")));

    ValueRecord value;
    std::string text;
    ASSERT_EQ(monitor_->TakeNextValue(kHeap, &value, &text), NextValue::kValue);
    EXPECT_EQ(value.text, "12");
    EXPECT_EQ(value.time.seconds, kPassTime.seconds);
    EXPECT_EQ(value.time.microseconds, kPassTime.microseconds);
  }
}

TEST_F(CollectionHostMonitor, EveryActivationNeedsItsDeactivation) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  monitor_->Activate(kHeap);
  monitor_->Activate(kHeap);
  monitor_->Activate(kFree);
  EXPECT_FALSE(monitor_->Deactivate(kHeap));
  EXPECT_FALSE(monitor_->Deactivate(kFree));
  EXPECT_TRUE(monitor_->Deactivate(kHeap));
  // The list was loaded by the first activation only.
  EXPECT_EQ(transport_->Count(Verb::kRead, "/list"), 1u);
}

// Each stored value is handed over once; a value that is no number stays for the next call.
TEST_F(CollectionHostMonitor, ValuesAreHandedOverOnce) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  monitor_->Activate(kHeap);
  monitor_->Activate(kState);
  ASSERT_TRUE(monitor_->DataPass());
  struct Case {
    const std::string& identifier;
    NextValue first;
    const char* text;
    NextValue second;
  } cases[] = {
      {kHeap, NextValue::kValue, "12", NextValue::kNoValue},
      {kState, NextValue::kNotANumber, "n/a", NextValue::kNotANumber},
      {kFree, NextValue::kNoValue, "", NextValue::kNoValue},  // in the document, not active
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    ValueRecord value;
    std::string text;
    EXPECT_EQ(monitor_->TakeNextValue(c.identifier, &value, &text), c.first);
    if (c.first == NextValue::kValue) {
      EXPECT_EQ(value.text, c.text);
    } else if (c.first == NextValue::kNotANumber) {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(monitor_->TakeNextValue(c.identifier, &value, &text), c.second);
  }

  // The next pass stores the new value with its own time stamp.
  transport_->Answer("/data", {Body(R"(<stats><group name="jvm"><item name="heap" v="13"/></group></stats>)")});
  environment_->SetTimeOfDay({kPassTime.seconds + 3, 0});
  ASSERT_TRUE(monitor_->DataPass());
  ValueRecord value;
  std::string text;
  ASSERT_EQ(monitor_->TakeNextValue(kHeap, &value, &text), NextValue::kValue);
  EXPECT_EQ(value.text, "13");
  EXPECT_EQ(value.time.seconds, kPassTime.seconds + 3);
}

// A failed pass of the sampling thread is reported with the loader's text, once; the next
// pass that succeeds ends the report.
TEST_F(CollectionHostMonitor, FailedDataPassIsReportedOnce) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  transport_->Answer("/data", {Failure("server went away")});
  monitor_->Signal();  // nothing was loaded yet, so the pass is due
  ASSERT_TRUE(transport_->WaitForRequests(Verb::kRead, "/data", 2, kLiveness));
  ASSERT_NO_FATAL_FAILURE(WakeSampler());  // the pass is over
  ASSERT_EQ(DataReads(), 2u);  // the read and the one recovery read

  ValueRecord value;
  std::string text;
  EXPECT_EQ(monitor_->TakeNextValue(kHeap, &value, &text), NextValue::kPassFailed);
  EXPECT_EQ(text, "server went away");
  EXPECT_EQ(monitor_->TakeNextValue(kHeap, &value, &text), NextValue::kPassFailed);
  EXPECT_EQ(text, "");

  transport_->Answer("/data", {Body(kStats)});
  environment_->Advance(900);
  monitor_->Signal();
  ASSERT_TRUE(transport_->WaitForRequests(Verb::kRead, "/data", 3, kLiveness));
  ASSERT_NO_FATAL_FAILURE(WakeSampler());  // the pass that made the read is over
  ASSERT_EQ(DataReads(), 3u);
  EXPECT_EQ(monitor_->TakeNextValue(kHeap, &value, &text), NextValue::kNoValue);
}

// In counter activation mode the server learns of (de)activations through one request, sent
// by the next GetNewData.
TEST_F(CollectionHostMonitor, CounterActivationSendsOneRequestFromTheNextTake) {
  ASSERT_NO_FATAL_FAILURE(Start({.counter_mode = true}));
  monitor_->Activate(kHeap);
  EXPECT_EQ(EnabledAttribute(*monitor_, kHeap), "1");
  EXPECT_EQ(EnabledAttribute(*monitor_, kFree), "(none)");
  EXPECT_EQ(transport_->Count(Verb::kWrite, "/activate"), 0u);

  ValueRecord value;
  std::string text;
  EXPECT_EQ(monitor_->TakeNextValue(kHeap, &value, &text), NextValue::kRequestSent);
  EXPECT_EQ(transport_->Count(Verb::kWrite, "/activate"), 1u);
  EXPECT_THAT(PostedBody(*transport_.get(), "/activate"), HasSubstr("<on name=\"heap\"/>"));
  EXPECT_EQ(monitor_->TakeNextValue(kHeap, &value, &text), NextValue::kNoValue);
  EXPECT_EQ(transport_->Count(Verb::kWrite, "/activate"), 1u);

  // A request that cannot be sent is reported with the transport's text, and not sent again.
  transport_->Answer("/activate", {Failure("activation refused")});
  EXPECT_TRUE(monitor_->Deactivate(kHeap));
  EXPECT_EQ(EnabledAttribute(*monitor_, kHeap), "0");
  EXPECT_EQ(monitor_->TakeNextValue(kHeap, &value, &text), NextValue::kRequestFailed);
  EXPECT_EQ(text, "activation refused");
  EXPECT_EQ(monitor_->TakeNextValue(kHeap, &value, &text), NextValue::kNoValue);
  EXPECT_EQ(transport_->Count(Verb::kWrite, "/activate"), 2u);
}

// While a transfer waits for its server, every other operation still returns: the lock is never
// held across a transfer.
TEST_F(CollectionHostMonitor, NoOperationWaitsForAnotherCallersTransfer) {
  enum class Transfer { kDataPass, kListPass, kActivationRequest };
  struct Case {
    const char* name;
    Options options;
    Transfer transfer;
    TransportAnswer data_answer;
    const char* held_target;
  } cases[] = {
      {"data read", {}, Transfer::kDataPass, Body(kStats), "/data"},
      {"login post of a recovery", {.init_url = true}, Transfer::kDataPass,
       Body("Host not found"), "/login"},
      {"re-send of a recovery", {}, Transfer::kDataPass, Failure("reset"), ""},
      {"list read", {}, Transfer::kListPass, Body(kStats), "/list"},
      {"activation request of a take", {.counter_mode = true}, Transfer::kActivationRequest,
       Body(kStats), "/activate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Start(c.options));
    monitor_->Activate(kHeap);
    monitor_->Activate(kHeap);
    ASSERT_TRUE(monitor_->DataPass());
    if (c.transfer == Transfer::kActivationRequest) monitor_->Activate(kState);
    transport_->Answer("/data", {c.data_answer, Body(kStats)});
    transport_->Hold(c.held_target);

    struct Seen {
      NextValue value = NextValue::kNoValue;
      bool last = true;
      bool list_loaded = false;
      bool list_root = false;
    };
    std::promise<Seen> seen;
    std::future<Seen> returned = seen.get_future();
    bool pass_result = false;  // the transfer's operation succeeded
    std::jthread transfer([&] {
      ValueRecord value;
      std::string text;
      switch (c.transfer) {
        case Transfer::kDataPass: pass_result = monitor_->DataPass(); break;
        case Transfer::kListPass: pass_result = monitor_->ListPass(); break;
        case Transfer::kActivationRequest:
          pass_result = monitor_->TakeNextValue(kState, &value, &text) == NextValue::kRequestSent;
          break;
      }
    });
    std::jthread caller;
    ReleaseOnExit release(*transport_.get());  // goes first when the test leaves early
    ASSERT_TRUE(transport_->WaitUntilHeld(kLiveness));

    caller = std::jthread([&] {
      Seen s;
      ValueRecord value;
      std::string text;
      s.value = monitor_->TakeNextValue(kHeap, &value, &text);
      monitor_->Activate(kFree);
      s.last = monitor_->Deactivate(kHeap);
      s.list_loaded = monitor_->list_loaded();
      monitor_->WithList([&](const XmlNode& root, std::map<std::string, bool>&) {
        s.list_root = static_cast<bool>(root);
      });
      seen.set_value(s);
    });
    ASSERT_EQ(returned.wait_for(kLiveness), std::future_status::ready)
        << "an operation waited for the held transfer";
    Seen s = returned.get();
    EXPECT_EQ(s.value, NextValue::kValue);
    EXPECT_FALSE(s.last);
    EXPECT_TRUE(s.list_loaded);
    EXPECT_TRUE(s.list_root);

    transport_->ReleaseHeld();
    transfer.join();
    EXPECT_TRUE(pass_result);
  }
}

}  // namespace
}  // namespace feedprobe
