// The sampling steps of a host monitor and the value extraction of its data pass.
#include <algorithm>

#include "feedprobe/collection/counter_value.h"
#include "feedprobe/collection/host_monitor.h"
#include "feedprobe/common/configuration.h"
#include "feedprobe/xml/performance_monitor.h"
#include "platform/os/debug_output.h"
#include "xmlmonitorshared/cstring.h"
#include "xmlmonitorshared/format_string.h"

namespace feedprobe {

using platform::MutexLock;
using platform::xml::XmlNode;

uint32_t HostMonitor::Step() {
  // The wait until the due time, kept clear of the step's own answers.
  auto until_due = [this] {
    return std::min<uint32_t>(MillisecondsUntilDue(environment_->Ticks()), kFinished - 1);
  };
  sampler_idle_.store(false);
  if (stop_requested_.load()) {
    // A released host monitor tells its server goodbye from here, off the host's thread.
    if (shutdown_requested_.load()) {
      platform::inet::TransferCancellationScope shutdown_scope(shutdown_cancellation_);
      ShutdownStep();
    }
    return kFinished;
  }
  if (MillisecondsUntilDue(environment_->Ticks()) == 0) {
    awaiting_due_time_ = false;
    // Requests made during the pass ask for the next one.
    if (sample_requested_.exchange(false)) {
      // Teardown aborts a transfer of the pass through the token.
      platform::inet::TransferCancellationScope scope(cancellation_);
      RunPass();
      awaiting_due_time_ = true;
    }
  }
  // After a pass the host waits for the next due time by itself; only when that has come
  // without a request does it wait until woken.
  if (sample_requested_.load() || awaiting_due_time_) return until_due();
  // Waiting until woken: a request made meanwhile must not be missed (RequestSample stores its
  // request, then looks whether the host waits).
  sampler_idle_.store(true);
  if (sample_requested_.load()) {
    sampler_idle_.store(false);
    return until_due();
  }
  return kUntilWoken;
}

// At most one pass per 0.3 x the sampling rate, read anew at every wake-up.
uint32_t HostMonitor::MillisecondsUntilDue(uint32_t now) const {
  uint64_t interval = static_cast<uint64_t>(environment_->SamplingRate()) * 3 / 10;
  uint32_t elapsed = now - last_load_tick_.load();
  if (elapsed >= interval) return 0;
  // A wait without a time limit is the thread's idle sleep; this one has one.
  return static_cast<uint32_t>(std::min<uint64_t>(interval - elapsed, platform::kWaitForever - 1));
}

void HostMonitor::RequestSample() {
  // Asked already: the thread wakes for the due time by itself.
  if (sample_requested_.load(std::memory_order_relaxed)) return;
  sample_requested_.store(true);
  if (sampler_idle_.load() && sampling_) sampling_->WakeSoon();
}

void HostMonitor::RunPass() {
  bool passed = DataPass();
  // A failure stands until a pass succeeds: GetNewData while the next attempt runs still
  // reports the host as failing rather than as having no new value.
  MutexLock lock(&mutex_);
  last_error_.Set(FEEDPROBE_STATUS_HOST_ERROR, passed ? nullptr : data_loader_.error_text().c_str());
  data_pass_failed_ = !passed;
}

void HostMonitor::ExtractValues(const XmlNode& root, const platform::TimeOfDayValue& time) {
  {
    // The copy of the active identifiers is renewed only when the active set changed; it is
    // parsed outside the lock, which GetNewData takes.
    std::optional<std::vector<std::string>> renewed;
    {
      MutexLock lock(&mutex_);
      if (extraction_version_ != active_version_) {
        renewed = ActiveIdentifiersLocked();
        extraction_version_ = active_version_;
      }
    }
    if (renewed) extraction_paths_ = ParsedPaths(std::move(*renewed));
  }
  CounterValueRules rules = ValueRulesOfThisType(environment_->MeasureCurrentValue());
  bool debug = platform::DebugOutputEnabled();
  // Identifiers come in ascending order, so each one is found or inserted next to the last.
  bool hint_set = false;
  decltype(value_table_)::iterator hint;
  std::string missing;  // trace lines of the counters the data does not hold
  size_t found = 0;
  for (size_t i = 0; i < extraction_paths_.size(); ++i) {
    const std::string& identifier = extraction_paths_.path(i);
    XmlNode node = extraction_paths_.Select(i, root);
    if (!node) {
      if (debug) {
        missing += StringPrintf("%s: not in the data: id=%s\r\n", MonitorType().c_str(),
                                identifier.c_str());
      }
      continue;
    }
    ++found;
    std::optional<std::string> value = ReadCounterValue(node, rules);
    if (value && !value->empty()) {
      if (debug) {
        platform::DebugOutput(StringPrintf("%s: registerMeasurement id=%s value=%s time=%ld\r\n",
                                           MonitorType().c_str(), identifier.c_str(),
                                           value->c_str(), static_cast<long>(time.seconds)));
      }
      // The host gets only the number such a text starts with: said once per counter.
      if (debug && !IsNotANumber(*value) && !IsWhollyANumber(*value) &&
          partly_numbers_traced_.insert(identifier).second) {
        platform::DebugOutput(StringPrintf(
            "%s: the value \"%s\" of id=%s is not wholly a number; the host gets the number "
            "it starts with\r\n",
            MonitorType().c_str(), value->c_str(), identifier.c_str()));
      }
      MutexLock lock(&mutex_);
      // Entries are never erased, so the hint stays valid between passes of the lock.
      if (!hint_set) hint = value_table_.lower_bound(identifier);
      hint = value_table_.try_emplace(hint, identifier);
      hint->second.text.assign(*value);
      hint->second.time = time;
      ++hint;
      hint_set = true;
    } else if (debug) {
      platform::DebugOutput(StringPrintf("%s: registerMeasurement id=%s value=<empty> time=%ld\r\n",
                                         MonitorType().c_str(), identifier.c_str(),
                                         static_cast<long>(time.seconds)));
    }
  }
  if (debug) {
    platform::DebugOutput(StringPrintf("%s: data pass found %zu of %zu active counters\r\n",
                                       MonitorType().c_str(), found, extraction_paths_.size()) +
                          missing);
  }
}

}  // namespace feedprobe
