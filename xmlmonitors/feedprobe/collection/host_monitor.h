// One monitored host: its server address and request URLs, the login exchange, the metric
// list, the sampled values and the sampling thread that fetches them.
//
// Threads and locks: entry points call the public operations from any host thread; the
// host's sampling steps, which run its data passes, run on the process's sampling workers,
// one step of a host at a time (the "sampling thread" below is whichever worker runs it). One lock, mutex_, guards everything both sides share. It
// is never held while a transfer runs: an operation copies what it needs under the lock,
// transfers without it, and publishes the result under it. A transfer uses a document loader
// that no other thread uses meanwhile: the data loader belongs to the sampling thread, and
// the list and control loaders are lent out one user at a time (a second user at the same
// moment gets a fresh one), so no caller waits for another caller's network work.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "feedprobe/collection/monitor_environment.h"
#include "feedprobe/collection/sampling_workers.h"
#include "feedprobe/feedprobe.h"
#include "feedprobe/common/host_count.h"
#include "feedprobe/common/last_error_record.h"
#include "feedprobe/xml/child_path.h"
#include "feedprobe/xml/xml_doc_loader.h"
#include "platform/inet/transfer_cancellation.h"
#include "platform/os/mutex.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"
#include "platform/support/host_services.h"

namespace feedprobe {

// The latest value of a measurement; seconds 0 marks a value the host has taken already.
struct ValueRecord {
  std::string text;
  platform::TimeOfDayValue time;
};

// The parts of the server address that set-up uses.
struct ServerAddress {
  std::string scheme;
  std::string host;
  int32_t port = 0;
  std::string user;
  std::string password;
  std::string path;
};

// What a loader needs to reach the server; fixed by set-up.
struct LoaderSettings {
  platform::ComPtr<IMonitorTransport> transport;
  std::string host;
  int32_t port = 0;
  int32_t flags = 0;
  std::string user;
  std::string password;
};

// The outcome of GetNewData's look at a host monitor.
enum class NextValue {
  kRequestSent,    // a pending activation request went out; no value this time
  kRequestFailed,  // the pending activation request could not be sent (text: why)
  kPassFailed,     // the last data pass failed (text: why, once)
  kNoValue,        // no node, no entry, or the value was taken already
  kNotANumber,     // the value text starts with a letter (text: the value); it stays
  kValue,          // a value, now taken
};

class HostMonitor final : public std::enable_shared_from_this<HostMonitor>, public SamplingJob {
 public:
  explicit HostMonitor(std::shared_ptr<MonitorEnvironment> environment);
  ~HostMonitor();
  HostMonitor(const HostMonitor&) = delete;
  HostMonitor& operator=(const HostMonitor&) = delete;

  // Binds the host monitor to a host; login is the decoded login string or null. On failure
  // the last error holds the reason (none for an empty host name).
  bool SetUp(const std::string& host_name, const char* login) EXCLUDES(mutex_);
  // Stops the sampling thread: stop event, abort of its transfer, a wait of up to 3000 ms.
  // A thread that does not end is left to finish on its own; it keeps this object alive.
  void Teardown();
  // The first half of Teardown, so that many threads can be stopped at once.
  void RequestStop();
  // The end of a released host monitor: a data pass in flight is aborted, the sampling thread
  // runs the shutdown step and ends. Waits up to 3000 ms in all: a shutdown step still running
  // after 2500 ms is aborted, and a thread that has not ended by then is left to finish.
  void Retire();
  // The debug settings of the start-up that created the host monitor.
  void SetDebug(bool mode, const std::string& list_url, const std::string& data_url)
      EXCLUDES(mutex_);

  // Activation of one measurement: loads the metric list when it is not loaded yet (at most
  // every 3000 ms after a failure), marks the counter and asks for a data pass.
  void Activate(const std::string& identifier) EXCLUDES(mutex_);
  // Deactivation of one measurement; true when no activation is left.
  bool Deactivate(const std::string& identifier) EXCLUDES(mutex_);
  // GetNewData's work for one measurement: sends a pending activation request, or reports a
  // failed data pass, or takes the measurement's stored value into *value.
  NextValue TakeNextValue(std::string_view identifier, ValueRecord* value, std::string* text)
      EXCLUDES(mutex_);
  // The text of the measurement's newest value, consumed or not; none before the first.
  std::optional<std::string> LatestValueText(std::string_view identifier) EXCLUDES(mutex_);
  // Asks for a data pass, which runs once 0.3 x the sampling rate has passed since the last
  // load. The host's sampling is woken only when it waits without a time limit, and then by the
  // scheduler within 20 ms: after a pass it waits for the next due time by itself, and
  // the caller never pays for waking a thread (which costs more than the rest of a GetNewData
  // call).
  void RequestSample();
  // Asks for a data pass and wakes the sampling thread to look at once.
  void Signal() {
    sample_requested_.store(true);
    if (sampling_) sampling_->Wake();
  }

  // Loads the metric list from the server (or the debug file). On failure, *failure (when
  // given) receives the text for the host.
  bool ListPass(std::string* failure = nullptr) EXCLUDES(mutex_);
  // The data pass of the sampling thread: load, then value extraction. Benchmarks call it
  // directly while the thread sleeps.
  bool DataPass() EXCLUDES(mutex_);
  // Sends a pending activation request and posts the shutdown document.
  void ShutdownStep() EXCLUDES(mutex_);

  int32_t TakeLastError(std::string& text, bool report_once) EXCLUDES(mutex_);
  void SetLastError(const std::string& text) EXCLUDES(mutex_);

  // Runs fn under the lock with the metric list document's root element (no node before a
  // list was loaded) and the browse dialog's selection. fn must not call back into this
  // host monitor.
  using ListFunction = std::function<void(const platform::xml::XmlNode& list_root,
                                          std::map<std::string, bool>& browse_selection)>;
  void WithList(const ListFunction& fn) EXCLUDES(mutex_);
  bool list_loaded() const EXCLUDES(mutex_);
  size_t StoredValueCount() const EXCLUDES(mutex_);

  // Fixed by set-up.
  const std::string& host_name() const { return host_name_; }
  const std::string& login_string() const { return login_string_; }
  const ServerAddress& address() const { return address_; }
  // What a loader of this host needs: transport, server, connection flags and credentials.
  const LoaderSettings& loader_settings() const { return loader_settings_; }
  int32_t port() const { return port_; }
  const std::string& list_url() const { return list_url_; }
  const std::string& data_url() const { return data_url_; }
  const std::string& request_url() const { return request_url_; }
  const std::string& ping_path() const { return ping_path_; }
  const std::string& configuration_path() const { return configuration_path_; }
  bool counter_activation_mode() const { return counter_activation_mode_; }
  MonitorEnvironment& environment() const { return *environment_; }

 private:
  enum class Pass { kList, kData };
  class BorrowedLoader;
  friend class BorrowedLoader;
  enum class Slot { kControl, kList };

  bool LoadStep(Pass pass, CXmlDocLoader& loader) EXCLUDES(mutex_);
  bool InitHostStep() EXCLUDES(mutex_);
  // Runs the recovery of a failed load: log in again and re-send the active counters.
  void Recover() EXCLUDES(mutex_);
  // Counts the identifiers as activated or deactivated and, in counter activation mode,
  // marks them and sends the activation request when asked to.
  bool MarkActivation(const std::vector<std::string>& identifiers, bool enabled, bool send,
                      std::string* failure) EXCLUDES(mutex_);
  // Marks the counters enabled or disabled in the metric list and, when asked to and one is
  // pending, sends the activation request, whatever the mode.
  bool MarkCounters(const std::vector<std::string>& identifiers, bool enabled, bool send,
                    std::string* failure) EXCLUDES(mutex_);
  void MarkLocked(const std::vector<std::string>& identifiers, bool enabled) REQUIRES(mutex_);
  // The activation request made from the metric list document; false when there is none.
  bool RequestBodyLocked(std::string* body) REQUIRES(mutex_);
  bool ListSelectsLocked(std::string_view identifier) REQUIRES(mutex_);
  std::vector<std::string> ActiveIdentifiersLocked() REQUIRES(mutex_);
  // Names in the trace the identity paths that several counters of a new metric list share.
  void TraceDuplicateIdentities(const platform::xml::XmlNode& list_root) const;
  void ExtractValues(const platform::xml::XmlNode& root, const platform::TimeOfDayValue& time)
      EXCLUDES(mutex_);
  // One step of the host's sampling on a worker: the stop, a due data pass, and the time of
  // the next step.
  uint32_t Step() override;
  void RunPass() EXCLUDES(mutex_);
  // Milliseconds from now until a pass is due; 0 when it is due.
  uint32_t MillisecondsUntilDue(uint32_t now) const;
  std::unique_ptr<CXmlDocLoader> NewLoader() const;
  std::string ReadUrlKey(const char* key, const std::string& default_value) const;
  std::string LoginDocument() const;

  const std::shared_ptr<MonitorEnvironment> environment_;
  HostMonitorCounted counted_;

  // Fixed by set-up, before any other thread reads them.
  std::string host_name_;
  int32_t port_ = 0;
  std::string list_url_;
  std::string data_url_;
  std::string request_url_;
  std::string shutdown_url_;
  std::string init_url_;
  std::string ping_path_;
  ServerAddress address_;
  LoaderSettings loader_settings_;
  bool keep_list_and_data_connections_ = true;
  bool counter_activation_mode_ = false;
  bool account_mode_ = false;
  std::string login_string_;
  std::string configuration_path_;

  // The sampling thread's own.
  CXmlDocLoader data_loader_;
  ParsedPaths extraction_paths_;  // the active identifiers, parsed when the active set changes
  std::set<std::string> partly_numbers_traced_;  // counters whose value text was traced as cut
  uint64_t extraction_version_ = UINT64_MAX;

  std::shared_ptr<SamplingWorkers> workers_;
  std::unique_ptr<SamplingWorkers::Registration> sampling_;  // none before set-up starts it
  bool awaiting_due_time_ = false;  // the sampling steps' own
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> shutdown_requested_{false};
  // A pass was asked for since the last one began.
  std::atomic<bool> sample_requested_{false};
  // The sampling steps wait until woken (no request, nothing due to wait for).
  std::atomic<bool> sampler_idle_{false};
  // Aborts the thread's data passes; the shutdown step of a released host monitor runs under
  // the second token, which Retire fires only when that step takes too long.
  std::shared_ptr<platform::inet::TransferCancellationToken> cancellation_;
  std::shared_ptr<platform::inet::TransferCancellationToken> shutdown_cancellation_;
  // Tick at the end of the last list or data load.
  platform::Interlocked<uint32_t> last_load_tick_{0};

  mutable platform::Mutex mutex_;
  LastErrorRecord last_error_ GUARDED_BY(mutex_);
  bool data_pass_failed_ GUARDED_BY(mutex_) = false;
  // Looked up by GetNewData without making a string of the identifier.
  std::map<std::string, ValueRecord, std::less<>> value_table_ GUARDED_BY(mutex_);
  std::map<std::string, bool> active_set_ GUARDED_BY(mutex_);
  uint64_t active_version_ GUARDED_BY(mutex_) = 0;  // counts changes of the active set
  int32_t active_count_ GUARDED_BY(mutex_) = 0;
  bool request_pending_ GUARDED_BY(mutex_) = false;
  // The metric list document of the last successful list pass.
  std::optional<platform::xml::XmlDocument> list_document_ GUARDED_BY(mutex_);
  platform::xml::XmlNode list_root_ GUARDED_BY(mutex_);
  bool list_loaded_ GUARDED_BY(mutex_) = false;
  int32_t list_error_kind_ GUARDED_BY(mutex_) = kLoaderNoError;
  uint32_t last_list_check_tick_ GUARDED_BY(mutex_) = 0;
  // Whether an identifier selects a node of the list document, for the tree version it is of.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> list_selects_
      GUARDED_BY(mutex_);
  uint64_t list_selects_version_ GUARDED_BY(mutex_) = 0;
  std::map<std::string, bool> browse_selection_ GUARDED_BY(mutex_);
  // Loaders kept between transfers, each lent to one user at a time.
  std::unique_ptr<CXmlDocLoader> kept_control_loader_ GUARDED_BY(mutex_);
  std::unique_ptr<CXmlDocLoader> kept_list_loader_ GUARDED_BY(mutex_);
  bool debug_mode_ GUARDED_BY(mutex_) = false;
  std::string debug_list_url_ GUARDED_BY(mutex_);
  std::string debug_data_url_ GUARDED_BY(mutex_);
};

}  // namespace feedprobe
