/*
 * Keeps the activated counters of every host as Watched entries and updates them once per round.
 * Activate adds entries once the plug-in accepts a counter, Poll calls get_new_data for each entry
 * and rewrites its state, value, rate and history, and Forget and the destructor deactivate
 * entries. host_failures_ and host_failed_ are shared by all counters of a host, so a failure
 * reported for one of them is shown on all of them. The sampler holds a reference to the plug-in,
 * so the Monitor's plug-in must outlive it.
 */
#include "sampler.h"

#include <algorithm>

#include "errors.h"

namespace fphost {

const char* StateName(CounterState state) {
  switch (state) {
    case CounterState::kWaiting: return "waiting";
    case CounterState::kValue: return "value";
    case CounterState::kNoNewValue: return "no new value";
    case CounterState::kNotANumber: return "not a number";
    case CounterState::kHostFailure: return "host failure";
  }
  // Reached only for a value outside the enumerators, which the switch does not cover.
  return "";
}

namespace {

// Growth per second from the previous value to the new one; none when time did not advance or
// the counter went down (a restart of the server).
std::optional<double> RatePerSecond(const Watched& previous, const SampleRecord& record) {
  if (!previous.has_value || record.value < previous.value) return std::nullopt;
  // Example: from 10 s 900000 µs to 11 s 100000 µs gives 1 + (-800000 / 1e6) = 0.2 s. A growth
  // from 100 to 108 over that time is 40 per second.
  double seconds = static_cast<double>(record.seconds - previous.seconds) +
                   static_cast<double>(record.microseconds - previous.microseconds) / 1e6;
  if (seconds <= 0) return std::nullopt;
  return (record.value - previous.value) / seconds;
}

}  // namespace

void Sampler::Deactivate(const Watched& watched) const {
  FailureText failure;
  // The result and the failure text are not inspected, so deactivation goes on for every entry
  // whatever the plug-in answers.
  plugin_.deactivate(watched.counter.id.c_str(), watched.host.c_str(), failure.text,
                     failure.capacity());
}

std::string Sampler::PartlyANumberNote(const Watched& watched) const {
  // Copies that do not export the extension give no note.
  if (plugin_.value_text == nullptr) return "";
  char text[1024] = {};
  // Starts at 1 so that a copy that leaves it unwritten is taken as wholly a number and gives no
  // note.
  int32_t wholly = 1;
  if (plugin_.value_text(watched.counter.id.c_str(), watched.host.c_str(), text,
                         static_cast<int32_t>(sizeof(text)), &wholly) != 0 || wholly != 0) {
    return "";
  }
  return std::string("partly a number: ") + text;
}

Sampler::~Sampler() {
  // The last deactivation of a host releases its host monitor in the plug-in.
  for (const Watched& watched : watched_) Deactivate(watched);
}

void Sampler::Forget(const std::string& host, const std::vector<Counter>& kept) {
  // Used twice, so each entry that the erase below removes has already been deactivated while its
  // id and host were still there. Entries of other hosts are never matched, and an empty kept list
  // matches every counter of the host.
  auto vanished = [&](const Watched& watched) {
    return watched.host == host &&
           std::none_of(kept.begin(), kept.end(),
                        [&](const Counter& counter) { return counter.id == watched.counter.id; });
  };
  for (const Watched& watched : watched_) {
    if (vanished(watched)) Deactivate(watched);
  }
  watched_.erase(std::remove_if(watched_.begin(), watched_.end(), vanished), watched_.end());
}

void Sampler::Activate(const std::string& host, const std::vector<Counter>& counters,
                       const std::string& encoded_login, const StopSignals& stop) {
  bool waited = false;
  for (const Counter& counter : counters) {
    // Counters that are already watched for this host are skipped, so calling Activate again only
    // adds the new ones.
    if (std::any_of(watched_.begin(), watched_.end(), [&](const Watched& watched) {
          return watched.host == host && watched.counter.id == counter.id;
        })) {
      continue;
    }
    FailureText failure;
    auto activate = [&] {
      // An empty login is passed as null.
      return plugin_.activate(counter.id.c_str(), host.c_str(),
                              encoded_login.empty() ? nullptr : encoded_login.c_str(),
                              failure.text, failure.capacity());
    };
    int32_t result = activate();
    // Only a result of 6 with no failure text is retried, and only once per call: waited covers
    // all counters, so a second refusal in the same call throws.
    if (result == 6 && failure.text[0] == '\0' && !waited) {
      waited = true;
      // 3000 + 100 = 3100 ms, which ends past the plug-in's window. On a stop the remaining
      // counters stay inactive and host_failed_ is not reset.
      if (!stop.Sleep(std::chrono::milliseconds(kRetryWindowMs + 100))) return;
      result = activate();
    }
    if (result != 0) {
      std::string text = failure.str();
      throw HostError(host + ": the counter " + Shown(counter.path) + " cannot be activated" +
                      (text.empty() ? std::string(".") : ": " + text));
    }
    Watched watched;
    watched.host = host;
    watched.counter = counter;
    watched_.push_back(std::move(watched));
  }
  // Reached only when every counter was activated or skipped. host_failures_ is left as it is.
  host_failed_[host] = false;
}


void Sampler::Poll() {
  for (Watched& watched : watched_) {
    SampleRecord record{};
    FailureText failure;
    int32_t result = plugin_.get_new_data(watched.counter.id.c_str(), watched.host.c_str(),
                                          &record, failure.text, failure.capacity());
    std::string text = failure.str();
    // Reset before the switch: only case 0 sets fresh and zeroes the count. Example: a value in
    // round 1 and no new value in rounds 2 and 3 gives rounds_since_value 2.
    watched.fresh = false;
    ++watched.rounds_since_value;
    switch (result) {
      case 0:
        // Must run before value and the time stamps are overwritten below, because RatePerSecond
        // reads the previous ones from watched.
        watched.rate = watched.counter.kind == CounterKind::kCounter
                           ? RatePerSecond(watched, record)
                           : std::nullopt;
        watched.state = CounterState::kValue;
        watched.fresh = true;
        watched.has_value = true;
        watched.rounds_since_value = 0;
        watched.value = record.value;
        watched.seconds = record.seconds;
        watched.microseconds = record.microseconds;
        watched.history.push_back(record.value);
        // At most kHistory (24) values are kept; the oldest is dropped first.
        if (watched.history.size() > kHistory) watched.history.pop_front();
        watched.text = PartlyANumberNote(watched);
        // One value clears the failure for every counter of the host.
        host_failures_.erase(watched.host);
        host_failed_[watched.host] = false;
        break;
      case 1:
        // The plug-in may answer "no new value" while it tries a failing host again: the host
        // counts as failing until it delivers a value.
        if (host_failed_[watched.host]) {
          watched.state = CounterState::kHostFailure;
          watched.text = host_failures_[watched.host];
          break;
        }
        // A counter stays waiting until its first value arrives.
        watched.state = watched.has_value ? CounterState::kNoNewValue : CounterState::kWaiting;
        watched.text.clear();
        break;
      case 8: {
        watched.state = CounterState::kNotANumber;
        // The text is the catalogue's "Error: <value text>"; shown as "Error: connecting" it
        // would read as a server failure, so the state shows the value text alone.
        const std::string prefix = "Error: ";
        if (!text.empty()) {
          // rfind with position 0 is a starts-with test: "Error: connecting" becomes "connecting".
          watched.text = text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
        }
        break;
      }
      default:
        // 2: the host is gone or its last data pass failed; 6: an activation request failed.
        watched.state = CounterState::kHostFailure;
        // The plug-in's text is stored only when it gives one, so counters polled later in the
        // round reuse the stored text.
        if (!text.empty()) host_failures_[watched.host] = text;
        watched.text = host_failures_[watched.host];
        host_failed_[watched.host] = true;
        break;
    }
  }
}

std::string Sampler::HostFailure(const std::string& host) const {
  auto found = host_failures_.find(host);
  // Empty for a host that never failed.
  return found == host_failures_.end() ? "" : found->second;
}

bool Sampler::HostFailed(const std::string& host) const {
  auto found = host_failed_.find(host);
  // False for a host that was never activated.
  return found != host_failed_.end() && found->second;
}

}  // namespace fphost
