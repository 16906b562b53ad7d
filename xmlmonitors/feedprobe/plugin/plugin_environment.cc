/*
 * Gives host monitors a MonitorEnvironment that holds no state of its own and forwards every call
 * to the process-wide PluginState, the configuration file or the platform clock, so each instance
 * sees the same settings and the configuration that start-up last published.
 */
#include "feedprobe/plugin/plugin_environment.h"

#include "feedprobe/common/configuration.h"
#include "feedprobe/plugin/plugin_state.h"
#include "platform/os/tick.h"

namespace feedprobe {
namespace {

class PluginMonitorEnvironment : public MonitorEnvironment {
 public:
  uint32_t Ticks() const override { return platform::TickCount(); }
  platform::TimeOfDayValue TimeOfDay() const override { return platform::TimeOfDay(); }

  std::string ConfigurationPath() const override { return GetConfigFilePath(); }
  // The configuration path is looked up again on every call, and a value is read up to
  // kValueReadSize characters.
  std::string ConfigString(const char* key, const std::string& default_value) const override {
    return feedprobe::ConfigString(GetConfigFilePath(), key, default_value.c_str(),
                                   kValueReadSize);
  }
  int32_t ConfigInt(const char* key, int32_t default_value) const override {
    return feedprobe::ConfigInt(GetConfigFilePath(), key, default_value);
  }

  // A caller keeps the configuration it took here for as long as it holds the pointer, even if a
  // later start-up publishes another one.
  std::shared_ptr<const LoadedConfiguration> Loaded() const override { return State().Loaded(); }
  uint32_t SamplingRate() const override { return State().sampling_rate.load(); }
  StartPullhubFunction StartPullhub() const override { return State().start_pullhub.load(); }

  bool MeasureCurrentValue() const override { return State().measure_current_value.load(); }
  void SetMeasureCurrentValue(bool on) override { State().measure_current_value.store(on); }
  std::string DialogTitle() const override { return feedprobe::DialogTitle(); }
  std::string MonitorTypeString() const override { return feedprobe::MonitorTypeString(); }
  // settings_mutex, which DialogTitle and MonitorTypeString also take, keeps these strings from
  // being read while they are being written.
  void SetDialogSettings(const std::string& title, const std::string& type_string) override {
    PluginState& state = State();
    platform::MutexLock lock(&state.settings_mutex);
    state.dialog_title = title;
    state.monitor_type_string = type_string;
  }
};

}  // namespace

std::shared_ptr<MonitorEnvironment> PluginEnvironment() {
  return std::make_shared<PluginMonitorEnvironment>();
}

}  // namespace feedprobe
