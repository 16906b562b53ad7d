// The plug-in as a host sees it: the monitor types installed in the program folder, one
// loaded copy with its exported functions, the started monitor (InitMonitor ... TerminateMonitor)
// and the texts the plug-in allocates for the host.
#pragma once

#include <string>
#include <vector>

#include "feedprobe/feedprobe.h"
#include "platform/os/dynamic_library.h"

namespace fphost {

// The host's program folder with a trailing "/": FEEDPROBE_PROGRAM_DIR when set (as the plug-in
// reads it), else the folder of this executable.
std::string ProgramFolder();

struct MonitorType {
  std::string name;           // the file name without its suffix (.so, .dll)
  std::string library;        // path of the plug-in copy
  std::string configuration;  // the file that configures it; empty when none does
};

// Every <type>.so (<type>.dll on Windows) of the program folder, by name. The plain
// feedprobe.so (feedprobe.dll) counts only when a configuration names it.
std::vector<MonitorType> InstalledTypes(const std::string& folder);

// The requested type, or the only installed one when none is requested. HostError otherwise.
MonitorType ChooseType(const std::string& folder, const std::string& requested);

// Empty when the type's configuration section exists; else a note that names the files the
// plug-in searches and says that it runs on defaults.
std::string MissingSectionNote(const std::string& folder, const std::string& type);

// One loaded copy of the plug-in and its exported functions.
class Plugin {
 public:
  explicit Plugin(const MonitorType& type);  // HostError when it cannot be loaded
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const MonitorType& type() const { return type_; }

  decltype(&::InitMonitor) init_monitor = nullptr;
  decltype(&::TerminateMonitor) terminate_monitor = nullptr;
  decltype(&::GetUserDataStr) get_user_data_str = nullptr;
  decltype(&::SetMonitorRate) set_monitor_rate = nullptr;
  decltype(&::FreeMonitorStringAllocation) free_string = nullptr;
  decltype(&::ActivateMeasurement) activate = nullptr;
  decltype(&::DeActivateMeasurement) deactivate = nullptr;
  decltype(&::GetNewData) get_new_data = nullptr;
  decltype(&::TestMachine) test_machine = nullptr;
  decltype(&::GetMeasurementsCollection) get_measurements_collection = nullptr;
  decltype(&::BrowseMonitorExBiggerDesc) browse = nullptr;
  // The component server's entries (on Windows the system headers declare them).
  int32_t (*register_server)(void) = nullptr;
  int32_t (*unregister_server)(void) = nullptr;
  // An extension that older copies lack: null when the copy does not export it.
  decltype(&::FeedprobeCheckHost) check_host = nullptr;
  decltype(&::FeedprobeValueText) value_text = nullptr;

 private:
  void* Resolve(const char* name) const;

  MonitorType type_;
  platform::DynamicLibrary library_;
};

// The started monitor: InitMonitor on construction (HostError with the plug-in's text when it
// fails), TerminateMonitor on destruction.
class Monitor {
 public:
  explicit Monitor(const Plugin& plugin);
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  const Plugin& plugin() const { return plugin_; }
  // The sampling rate in milliseconds; asking for a rate below the configured one keeps it.
  uint32_t SamplingRate() const;
  uint32_t RaiseSamplingRate(uint32_t rate) const;

 private:
  const Plugin& plugin_;
};

// A text the plug-in allocated for the host, released with FreeMonitorStringAllocation.
class PluginText {
 public:
  explicit PluginText(const Plugin& plugin) : plugin_(plugin) {}
  ~PluginText() { plugin_.free_string(&text_); }
  PluginText(const PluginText&) = delete;
  PluginText& operator=(const PluginText&) = delete;

  char** out() { return &text_; }
  std::string str() const { return text_ == nullptr ? std::string() : std::string(text_); }

 private:
  const Plugin& plugin_;
  char* text_ = nullptr;
};

// The failure text buffer handed to the plug-in's entry points.
struct FailureText {
  char text[4096] = {};
  int32_t capacity() const { return static_cast<int32_t>(sizeof(text)); }
  std::string str() const { return text; }
};

}  // namespace fphost
