/*
 * Looks up the host's monitor in the plug-in registry and fetches the newest value text for the
 * identifier. The text is copied into the caller's buffer, and the caller is told whether the
 * whole text is a number. A null host or identifier is treated as empty. Any exception becomes the
 * host-failed result.
 */
#include "feedprobe/plugin/value_text.h"

#include <optional>
#include <string>

#include "feedprobe/collection/counter_value.h"
#include "feedprobe/collection/host_monitor_registry.h"
#include "feedprobe/common/error_reporting.h"
#include "feedprobe/feedprobe.h"
#include "feedprobe/plugin/plugin_state.h"

namespace feedprobe {

int32_t ValueText(const char* identifier, const char* host, char* value_text, int32_t capacity,
                  int32_t* wholly_a_number) {
  try {
    HostMonitorRegistry* registry = State().registry.get();
    std::shared_ptr<HostMonitor> monitor = registry ? registry->Find(host ? host : "") : nullptr;
    if (!monitor) return FEEDPROBE_HOST_FAILED;
    std::optional<std::string> text = monitor->LatestValueText(identifier ? identifier : "");
    if (!text) return FEEDPROBE_NO_VALUE_TEXT;
    CopyToFailureBuffer(value_text, capacity, *text);
    // wholly_a_number is optional; the text is copied whether or not it is given.
    if (wholly_a_number != nullptr) *wholly_a_number = IsWhollyANumber(*text) ? 1 : 0;
    return FEEDPROBE_OK;
  } catch (...) {
    // An extension that hosts call beside GetNewData: nothing of it may reach them.
    return FEEDPROBE_HOST_FAILED;
  }
}

}  // namespace feedprobe
