/*
 * Locates the plug-in's files relative to the program folder and reads keys from the section named
 * after the monitor type. That type is derived once from the loaded module's file name, and every
 * read goes through MonitorType. The overloads without a path locate the configuration file again
 * on each call.
 */
#include "feedprobe/common/configuration.h"

#include "platform/os/paths.h"
#include "platform/os/profile.h"

namespace feedprobe {

const std::string& MonitorType() {
  // The file name of a loaded module does not change: it is taken once, before any reader.
  static const std::string type = [] {
    std::string name = platform::FileNameOf(platform::ModulePath());
    // Only the last dot counts, so a name such as ".so" gives an empty type.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
  }();
  return type;
}

// Its only effect is the first call of MonitorType, which fixes the type for the life of the
// process.
void GetMonitorType() { MonitorType(); }

// The folder is joined without adding a separator, as in every path built here.
std::string GetMessageFilePath() { return platform::ProgramFolder() + "../dat/vk_mon_xml_msgs"; }

std::string GetConfigFilePath() {
  GetMonitorType();
  std::string monitors = platform::ProgramFolder() + "../dat/monitors/";
  std::string path = monitors + MonitorType() + ".ini";
  // Only the file's existence is checked, so a per-type file without the section still wins over
  // the shared file.
  if (!platform::FileExists(path)) path = monitors + "XMLMonitorShared.ini";
  return path;
}

std::string ConfiguredFilePath(const std::string& configured) {
  std::string path = platform::NativePath(configured);
  return platform::IsAbsolutePath(path) ? path : platform::ProgramFolder() + path;
}

std::string GetProductFilePath() { return platform::ProgramFolder() + "product.ini"; }

std::string ConfigString(const std::string& path, const char* key, const char* default_value,
                         int32_t read_size) {
  // The section is always the monitor type. read_size goes to the profile reader as the limit of
  // the value.
  return platform::ReadProfileString(path, MonitorType(), key, default_value, read_size);
}

int32_t ConfigInt(const std::string& path, const char* key, int32_t default_value) {
  return platform::ReadProfileInt(path, MonitorType(), key, default_value);
}

// The file is located anew on each call, so a per-type file created while running is used from the
// next read on.
std::string ConfigString(const char* key, const char* default_value, int32_t read_size) {
  return ConfigString(GetConfigFilePath(), key, default_value, read_size);
}

int32_t ConfigInt(const char* key, int32_t default_value) {
  return ConfigInt(GetConfigFilePath(), key, default_value);
}

}  // namespace feedprobe
