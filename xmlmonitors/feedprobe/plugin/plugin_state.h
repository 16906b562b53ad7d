// Everything the plug-in keeps between calls of the host. One instance per loaded copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "feedprobe/collection/host_monitor_registry.h"
#include "feedprobe/collection/monitor_environment.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/mutex.h"
#include "platform/ui/dialog.h"

namespace feedprobe {

// Longest monitor type the plug-in accepts (the file name without its extension).
constexpr size_t kMaxMonitorTypeLength = 63;

struct PluginState {
  // The extension stays loaded: unloading it from the plug-in's own teardown can let the
  // dynamic loader unmap the plug-in while that teardown still runs (at process exit, after
  // the host has closed the plug-in).
  ~PluginState() { extension.KeepLoaded(); }

  // The transport, configured documents and debug settings of the last start-up. Readers keep
  // the one they took for as long as they use it; start-up publishes a new one.
  std::shared_ptr<const LoadedConfiguration> Loaded() const EXCLUDES(loaded_mutex_);
  void Publish(std::shared_ptr<const LoadedConfiguration> loaded) EXCLUDES(loaded_mutex_);

  std::unique_ptr<HostMonitorRegistry> registry;
  // Numeric locale name at the end of start-up (kept for hosts that inspect it; the plug-in
  // itself never switches the process-wide locale).
  std::optional<std::string> saved_numeric_locale;

  // Written by start-up, read by entry points and sampling threads.
  std::atomic<bool> show_name_when_no_description{false};
  std::atomic<bool> query_login_info{false};
  std::atomic<bool> refresh_metric_list{false};
  std::atomic<uint32_t> sampling_rate{3000};
  std::atomic<bool> measure_current_value{false};
  // Written by every host set-up, read by login documents on sampling threads.
  mutable platform::Mutex settings_mutex;
  std::string dialog_title GUARDED_BY(settings_mutex) = "Generic Monitor";
  std::string monitor_type_string GUARDED_BY(settings_mutex);
  // Libraries of earlier start-ups stay loaded too: a sampling thread may still be in one.
  platform::DynamicLibrary extension;
  std::atomic<StartPullhubFunction> start_pullhub{nullptr};
  // The open browse dialog, which CancelAdd closes; guarded by the mutex.
  std::mutex selection_window_mutex;
  platform::ui::Dialog* selection_window = nullptr;

 private:
  mutable platform::Mutex loaded_mutex_;
  std::shared_ptr<const LoadedConfiguration> loaded_ GUARDED_BY(loaded_mutex_);
};

PluginState& State();
// Copies of the settings that host set-up writes.
std::string DialogTitle();
std::string MonitorTypeString();

}  // namespace feedprobe
