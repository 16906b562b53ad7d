#include "feedprobe/plugin/lifecycle.h"

#include <clocale>
#include <string>

#include "feedprobe/common/configuration.h"
#include "feedprobe/common/error_reporting.h"
#include "feedprobe/plugin/plugin_environment.h"
#include "feedprobe/plugin/plugin_state.h"
#include "feedprobe/plugin/small_entry_points.h"
#include "feedprobe/plugin/startup.h"
#include "platform/os/debug_output.h"
#include "platform/os/profile.h"
#include "platform/os/paths.h"
#include "platform/support/message_catalogue.h"
#include "xmlmonitorshared/format_string.h"

namespace feedprobe {
namespace {

// Steps after the configuration check: what start-up reads into the plug-in state.
void ReadProcessSettings(const std::string& config, LoadedConfiguration& loaded) {
  PluginState& state = State();
  loaded.debug_mode = ConfigInt(config, "DebugMode", 0) != 0;
  if (loaded.debug_mode) {
    std::string list = ConfigString(config, "DebugListFile", "", kPathReadSize);
    // Debug files are configured paths like the stylesheets, not paths of the working folder.
    if (!list.empty()) loaded.debug_list_url = "file://" + ConfiguredFilePath(list);
    std::string data = ConfigString(config, "DebugDataFile", "", kPathReadSize);
    if (!data.empty()) loaded.debug_data_url = "file://" + ConfiguredFilePath(data);
  }
  state.sampling_rate = static_cast<uint32_t>(
      ConfigInt(config, "SamplingRate", static_cast<int32_t>(state.sampling_rate.load())));
  state.refresh_metric_list = ConfigInt(config, "RefreshMetricList", 0) != 0;
  state.query_login_info = ConfigInt(config, "QueryLoginInfo", 0) != 0;
  state.show_name_when_no_description = ConfigInt(config, "ShowNameWhenNoDescription", 0) != 0;
}

// The first trace line names what started, so that an empty trace file tells a quiet plug-in
// from a wrong setting; a type without a section of its own runs on defaults, and says so.
void TraceConfiguration(const std::string& config) {
  platform::DebugOutput(StringPrintf("InitMonitor: monitor type %s, configuration file %s\n",
                                     MonitorType().c_str(), config.c_str()));
  if (!platform::ProfileHasSection(config, MonitorType())) {
    platform::DebugOutput(StringPrintf(
        "InitMonitor: %s has no section [%s]: every key takes its default\n", config.c_str(),
        MonitorType().c_str()));
  }
}

}  // namespace

int32_t InitMonitor(int32_t* documents_loaded, char* text, int32_t capacity) {
  PluginState& state = State();
  std::string step;
  try {
    if (!state.registry) state.registry = std::make_unique<HostMonitorRegistry>(PluginEnvironment());

    GetMonitorType();
    std::string config = GetConfigFilePath();
    std::string message_file = GetMessageFilePath();

    platform::MessageCatalogue& catalogue = platform::ProcessCatalogue();
    catalogue.Init();
    if (catalogue.AddFile(message_file) != 0) {
      CopyToFailureBuffer(text, capacity, StringPrintf("Error can not open resource file %s.e2.",
                                                       message_file.c_str()));
      return FEEDPROBE_START_FAILED;
    }
    // The type names the configuration section and must fit the hosts' 63-character field.
    if (MonitorType().size() > kMaxMonitorTypeLength) {
      ReportError(text, capacity, kMsgMonitorTypeTooLong, {MonitorType(), "InitMonitor"});
      return FEEDPROBE_START_FAILED;
    }
    if (!platform::FileExists(config)) {
      ReportError(text, capacity, kMsgNoConfiguration, {"InitMonitor"});
      return FEEDPROBE_START_FAILED;
    }
    TraceConfiguration(config);

    // A start-up while host monitors sample builds new documents beside the ones in use and
    // publishes them whole; passes in flight finish with what they took.
    std::shared_ptr<const LoadedConfiguration> previous = state.Loaded();
    auto loaded = previous ? std::make_shared<LoadedConfiguration>(*previous)
                           : std::make_shared<LoadedConfiguration>();
    bool documents = LoadTransportAndDocuments(config, *loaded, step, text, capacity);
    if (documents) ReadProcessSettings(config, *loaded);
    state.Publish(loaded);
    if (!documents) return FEEDPROBE_START_FAILED;

    if (documents_loaded != nullptr) *documents_loaded = 0;

    LoadExtension(config);

    const char* locale = std::setlocale(LC_NUMERIC, nullptr);
    state.saved_numeric_locale = std::string(locale ? locale : "C");
    return FEEDPROBE_OK;
  } catch (...) {
    platform::DebugOutput("InitMonitor: " + CurrentExceptionText() + "\n");
    ReportError(text, capacity, kMsgStartupFailed,
                {"(entry point InitMonitor); state=" + step, "InitMonitor"});
    return FEEDPROBE_START_FAILED;
  }
}

void TerminateMonitor() {
  PluginState& state = State();
  try {
    platform::MessageCatalogue& catalogue = platform::ProcessCatalogue();
    catalogue.RemoveFile(GetMessageFilePath());
    catalogue.Destroy();

    CancelAdd();

    if (state.registry) state.registry->Clear();

    ReleaseTransport();

    state.registry.reset();
    state.saved_numeric_locale.reset();
  } catch (...) {
    platform::DebugOutput("TerminateMonitor: " + CurrentExceptionText() + "\n");
  }
}

}  // namespace feedprobe
