/*
 * Host calls that touch only the process-wide plug-in state: the sampling rate, the open browse
 * dialog and texts handed to the host.
 */
#include "feedprobe/plugin/small_entry_points.h"

#include "feedprobe/common/host_text.h"
#include "feedprobe/plugin/plugin_state.h"

#include <algorithm>
#include <cstring>

namespace feedprobe {

int32_t SetMonitorRate(uint32_t* rate) {
  if (rate == nullptr) return 0;
  PluginState& state = State();
  uint32_t current = state.sampling_rate.load();
  // With a current rate of 3000, a request of 1000 gets 3000 written back and returns 0, while
  // 5000 is stored and returns -1.
  if (*rate < current) {
    *rate = current;
    return 0;
  }
  state.sampling_rate = *rate;
  return -1;
}

void CancelAdd() {
  PluginState& state = State();
  // The lock stops selection_window from being changed between the null check and RequestClose.
  std::lock_guard<std::mutex> lock(state.selection_window_mutex);
  if (state.selection_window != nullptr) state.selection_window->RequestClose();
}

void FreeMonitorStringAllocation(char** text) {
  if (text == nullptr) return;
  FreeHostText(*text);
  *text = nullptr;
}

}  // namespace feedprobe
