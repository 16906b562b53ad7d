#include "feedprobe/plugin/plugin_state.h"

namespace feedprobe {

using platform::MutexLock;

PluginState& State() {
  static PluginState state;
  return state;
}

std::shared_ptr<const LoadedConfiguration> PluginState::Loaded() const {
  MutexLock lock(&loaded_mutex_);
  return loaded_;
}

void PluginState::Publish(std::shared_ptr<const LoadedConfiguration> loaded) {
  {
    MutexLock lock(&loaded_mutex_);
    loaded_.swap(loaded);
  }
  // The previous one is released here, outside the lock, unless a reader still holds it.
}

std::string DialogTitle() {
  PluginState& state = State();
  MutexLock lock(&state.settings_mutex);
  return state.dialog_title;
}

std::string MonitorTypeString() {
  PluginState& state = State();
  MutexLock lock(&state.settings_mutex);
  return state.monitor_type_string;
}

}  // namespace feedprobe
