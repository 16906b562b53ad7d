/*
 * Runs the browse dialog for one host and returns the ticked measurements as an array of records
 * allocated with calloc. Browse finds the host's monitor, or creates it after an optional login
 * dialog. It clears the old selection, runs the dialog, then turns each ticked identifier into a
 * record inside WithList. A monitor created by this call that yields nothing is released again,
 * except for the tern_suite monitor type. The exported entry point wraps Browse in
 * GuardEntryPoint.
 */
#include "feedprobe/selection/browse.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "feedprobe/collection/host_monitor_registry.h"
#include "feedprobe/common/error_reporting.h"
#include "feedprobe/common/login_string.h"
#include "feedprobe/common/configuration.h"
#include "feedprobe/plugin/plugin_state.h"
#include "feedprobe/selection/browse_dialog.h"
#include "feedprobe/selection/login_dialog.h"
#include "feedprobe/xml/performance_monitor.h"
#include "platform/support/host_services.h"
#include "xmlmonitorshared/cstring.h"
#include "xmlmonitorshared/replace_all.h"
#include "xmlmonitorshared/utf8_cut.h"

namespace feedprobe {
namespace {

using platform::xml::XmlNode;

// Copies a text into a record field, cut to the field's limit at a character boundary and
// terminated.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text, size_t limit = N - 1) {
  // The cut falls at a UTF-8 character boundary no longer than limit. Callers keep limit at most N
  // − 1, so the terminator stays inside the field.
  size_t length = Utf8CutLength(text, limit);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

void FillRecord(BrowsedMeasurement& record, const std::string& identifier, const XmlNode& root,
                const std::string& login_string) {
  PluginState& state = State();
  XmlNode element = SelectNodeByPath(identifier, root);
  record.zero = 0;
  std::string display = element ? BuildNodePath(element, kDisplayPath) : "";
  // An empty path falls back to the identifier. Otherwise the first 19 characters are dropped, and
  // min keeps substr from throwing: a 10-character path becomes empty.
  display = display.empty() ? identifier : display.substr(std::min<size_t>(display.size(), 19));
  std::string description =
      element ? GetDescription(element, state.Loaded()->description,
                               state.show_name_when_no_description, element.Name())
              : "";
  // With no element or no description, the identifier is shown instead.
  if (description.empty()) description = identifier;
  char* encoded = EncodeLoginString(login_string.c_str(), -1);
  std::string login = encoded ? encoded : "";
  platform::SharedFree(encoded);
  // Only the display path has "$quot;" turned back into quotes; the identifier is copied as given.
  display = ReplacedCopy(display.c_str(), "$quot;", "\"");
  CopyField(record.identifier, identifier, 4095);
  CopyField(record.display_path, display, 4095);
  CopyField(record.description, description, 1023);
  CopyField(record.encoded_login, login);
}

int32_t Browse(FeedprobeHostWindow* parent, const char* host_text,
               BrowsedMeasurement** measurements, int32_t* count, char* text, int32_t capacity) {
  PluginState& state = State();
  std::string host = host_text ? host_text : "";
  HostMonitorRegistry* registry = state.registry.get();
  if (registry == nullptr) return FEEDPROBE_NO_HOST_MONITOR;
  std::shared_ptr<HostMonitor> monitor = registry->Find(host);
  bool created = false;
  if (!monitor) {
    created = true;
    char login[kLoginBufferSize] = {};
    // With login queries off, the login stays empty. A cancelled login dialog is not an error: the
    // call returns OK with no measurements.
    if (state.query_login_info && !ShowLoginDialog(parent, login)) {
      if (count) *count = 0;
      if (measurements) *measurements = nullptr;
      return FEEDPROBE_OK;
    }
    std::optional<std::string> failure;
    monitor = registry->GetOrCreate(host, false, login, &failure);
    if (!monitor) {
      if (failure) CopyToFailureBuffer(text, capacity, *failure);
      return FEEDPROBE_NO_HOST_MONITOR;
    }
  }
  // Clearing first means only ticks made in this dialog run are returned.
  monitor->WithList([](const XmlNode&, std::map<std::string, bool>& selection) {
    selection.clear();
  });
  BrowseParameter parameter;
  parameter.monitor = monitor.get();
  RunBrowseDialog(parent, parameter);

  int32_t written = 0;
  BrowsedMeasurement* array = nullptr;
  bool out_of_memory = false;
  monitor->WithList([&](const XmlNode& root, std::map<std::string, bool>& selection) {
    // A cancelled dialog or an empty selection leaves the array null.
    if (!parameter.result || selection.empty()) return;
    // Room is made for every selection entry, ticked or not; written counts only the ticked ones
    // filled. calloc zeroes the rest.
    array = static_cast<BrowsedMeasurement*>(std::calloc(selection.size(), sizeof *array));
    if (array == nullptr) {
      out_of_memory = true;
      return;
    }
    for (const auto& [identifier, ticked] : selection) {
      if (!ticked) continue;
      FillRecord(array[written++], identifier, root, monitor->login_string());
    }
    // If nothing was ticked, the array is freed so the caller gets null with a count of 0.
    if (written == 0) {
      std::free(array);
      array = nullptr;
    }
  });
  // Allocation failure is reported with the same code as a missing monitor.
  if (out_of_memory) return FEEDPROBE_NO_HOST_MONITOR;
  // Nothing chosen because the list did not load: the host learns why, beside result 0.
  if (written == 0 && !parameter.load_failure.empty()) {
    CopyToFailureBuffer(text, capacity, parameter.load_failure);
  }
  // The caller owns the array. When it gives no place to store the array, it is freed here.
  if (measurements) *measurements = array;
  else std::free(array);
  if (count) *count = written;
  // Only a monitor created by this call is released; one that existed before is left registered.
  if (written == 0 && created && !EqualsIgnoringCase(MonitorType(), "tern_suite"))
    registry->Release(host);
  return FEEDPROBE_OK;
}

}  // namespace

int32_t BrowseMonitorExBiggerDesc(FeedprobeHostWindow* parent, const char* host,
                                  BrowsedMeasurement** measurements, int32_t* count, char* text,
                                  int32_t capacity) {
  return GuardEntryPoint(text, capacity, "(entry point BrowseMonitor)", FEEDPROBE_NO_HOST_MONITOR, [&] {
    return Browse(parent, host, measurements, count, text, capacity);
  });
}

}  // namespace feedprobe
