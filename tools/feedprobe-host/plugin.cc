/*
 * Finds the monitor types installed in the program folder, loads one as a shared library and wraps
 * its exported functions. InstalledTypes pairs each library with its configuration under
 * ../dat/monitors, which is either its own TYPE.ini or a section of XMLMonitorShared.ini;
 * ChooseType picks one by name or takes the only one. Plugin resolves every required entry point
 * when it is constructed. Monitor calls InitMonitor in its constructor and TerminateMonitor in its
 * destructor.
 */
#include "plugin.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "errors.h"
#include "platform/os/paths.h"
#include "platform/os/profile.h"

namespace fphost {
namespace {

namespace fs = std::filesystem;

// The path is left unnormalised. For a program folder bin, it is bin/../dat/monitors.
fs::path MonitorsFolder(const std::string& folder) {
  return fs::path(folder) / ".." / "dat" / "monitors";
}

std::string ConfigurationOf(const std::string& folder, const std::string& type) {
  fs::path monitors = MonitorsFolder(folder);
  fs::path own = monitors / (type + ".ini");
  std::error_code error;
  // The type's own file wins over the shared one. weakly_canonical resolves the ".." so that the
  // path shown is readable.
  if (fs::is_regular_file(own, error)) return fs::weakly_canonical(own, error).string();
  fs::path shared = monitors / "XMLMonitorShared.ini";
  if (fs::is_regular_file(shared, error) && platform::ProfileHasSection(shared.string(), type)) {
    // The shared file counts only if it has a section named after the type, and that section is
    // appended to the text, as in ".../XMLMonitorShared.ini [web]". An empty result means no
    // configuration was found.
    return fs::weakly_canonical(shared, error).string() + " [" + type + "]";
  }
  return "";
}

}  // namespace

std::string ProgramFolder() {
  std::string folder = platform::ProgramFolder();
  if (folder.empty()) throw HostError("cannot find the program folder");
  return folder;
}

std::vector<MonitorType> InstalledTypes(const std::string& folder) {
  std::vector<MonitorType> types;
  std::error_code error;
  // With an error_code the iterator does not throw, so a folder that cannot be read gives an empty
  // list.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    // Only regular files with the platform's library suffix count, and the file's stem names the
    // type: web.so gives the type web.
    if (!entry.is_regular_file(error) || entry.path().extension() != platform::kDynamicLibrarySuffix) continue;
    MonitorType type;
    type.name = entry.path().stem().string();
    type.library = entry.path().string();
    type.configuration = ConfigurationOf(folder, type.name);
    // A library named feedprobe is listed only when a configuration for it exists; every other
    // library is listed even without one.
    if (type.name == "feedprobe" && type.configuration.empty()) continue;
    types.push_back(std::move(type));
  }
  // Sorting by name makes the listing, and the names in ChooseType's error, independent of
  // directory order.
  std::sort(types.begin(), types.end(),
            [](const MonitorType& a, const MonitorType& b) { return a.name < b.name; });
  return types;
}

MonitorType ChooseType(const std::string& folder, const std::string& requested) {
  std::vector<MonitorType> types = InstalledTypes(folder);
  if (!requested.empty()) {
    for (const MonitorType& type : types) {
      if (type.name == requested) return type;
    }
    throw HostError("the monitor type '" + requested + "' is not installed in " + folder +
                    " (see feedprobe-host types)");
  }
  // With no -m, exactly one installed type is chosen. None is a host error, and several is a usage
  // error that names them all.
  if (types.size() == 1) return types.front();
  if (types.empty()) throw HostError("no monitor type is installed in " + folder);
  std::string names;
  for (const MonitorType& type : types) names += (names.empty() ? "" : ", ") + type.name;
  throw UsageError("several monitor types are installed (" + names + "); choose one with -m TYPE");
}

std::string MissingSectionNote(const std::string& folder, const std::string& type) {
  fs::path monitors = MonitorsFolder(folder);
  std::error_code error;
  fs::path own = fs::weakly_canonical(monitors / (type + ".ini"), error);
  fs::path shared = fs::weakly_canonical(monitors / "XMLMonitorShared.ini", error);
  // Gives an empty note only when the first existing file has the section. If neither file exists,
  // or the first one lacks the section, the note is returned.
  for (const fs::path& file : {own, shared}) {
    if (fs::is_regular_file(file, error)) {
      if (platform::ProfileHasSection(file.string(), type)) return "";
      break;  // the plug-in reads only the first file that exists
    }
  }
  return "no section [" + type + "] was found (searched " + own.string() + " and " +
         shared.string() + "): every key takes its default";
}

Plugin::Plugin(const MonitorType& type) : type_(type) {
  // Each copy keeps its own symbols, as every monitor type needs its own state.
  if (!library_.Open(type.library)) {
    throw HostError("cannot load " + type.library + ": " + library_.Error());
  }
  {
    // Each required entry point goes through Resolve, which throws when it is missing, so a
    // constructed Plugin has all of these set.
    init_monitor = reinterpret_cast<decltype(init_monitor)>(Resolve("InitMonitor"));
    terminate_monitor = reinterpret_cast<decltype(terminate_monitor)>(Resolve("TerminateMonitor"));
    get_user_data_str = reinterpret_cast<decltype(get_user_data_str)>(Resolve("GetUserDataStr"));
    set_monitor_rate = reinterpret_cast<decltype(set_monitor_rate)>(Resolve("SetMonitorRate"));
    free_string = reinterpret_cast<decltype(free_string)>(Resolve("FreeMonitorStringAllocation"));
    activate = reinterpret_cast<decltype(activate)>(Resolve("ActivateMeasurement"));
    deactivate = reinterpret_cast<decltype(deactivate)>(Resolve("DeActivateMeasurement"));
    get_new_data = reinterpret_cast<decltype(get_new_data)>(Resolve("GetNewData"));
    test_machine = reinterpret_cast<decltype(test_machine)>(Resolve("TestMachine"));
    browse = reinterpret_cast<decltype(browse)>(Resolve("BrowseMonitorExBiggerDesc"));
    get_measurements_collection =
        reinterpret_cast<decltype(get_measurements_collection)>(Resolve("GetMeasurementsCollection"));
    register_server = reinterpret_cast<decltype(register_server)>(Resolve("DllRegisterServer"));
    unregister_server = reinterpret_cast<decltype(unregister_server)>(Resolve("DllUnregisterServer"));
    // These two are looked up directly and stay null when absent, so callers have to test them
    // before calling.
    check_host = reinterpret_cast<decltype(check_host)>(library_.Symbol("FeedprobeCheckHost"));
    value_text = reinterpret_cast<decltype(value_text)>(library_.Symbol("FeedprobeValueText"));
  }
}

void* Plugin::Resolve(const char* name) const {
  void* symbol = library_.Symbol(name);
  if (symbol == nullptr) {
    throw HostError(type_.library + " is no feedprobe plug-in: it does not export " + name);
  }
  return symbol;
}

Monitor::Monitor(const Plugin& plugin) : plugin_(plugin) {
  FailureText failure;
  int32_t documents_loaded = 1;
  // Any non-zero result is a failure. The text in the failure buffer becomes the reason; when that
  // text is empty, the message ends with a period instead.
  if (plugin_.init_monitor(0, 0, 0, 0, &documents_loaded, failure.text, failure.capacity()) != 0) {
    std::string text = failure.str();
    // InitMonitor may have set up part of its state; TerminateMonitor releases it.
    plugin_.terminate_monitor();
    throw HostError("the monitor type '" + plugin_.type().name + "' does not start" +
                    (text.empty() ? std::string(".") : ": " + text));
  }
}

Monitor::~Monitor() { plugin_.terminate_monitor(); }

uint32_t Monitor::SamplingRate() const {
  // Passing 0 and returning whatever the plug-in leaves in rate is how the current rate is read.
  uint32_t rate = 0;
  plugin_.set_monitor_rate(&rate);
  return rate;
}

uint32_t Monitor::RaiseSamplingRate(uint32_t rate) const {
  // The plug-in may set a rate other than the one asked for, so the rate is read back and the
  // effective value returned.
  plugin_.set_monitor_rate(&rate);
  return SamplingRate();
}

}  // namespace fphost
