// Private-profile reading on Windows: the system's own reader, GetPrivateProfileStringA.
// The file is always named by its full path, since a bare name would be looked up in the
// Windows folder.
#include <windows.h>

#include <vector>

#include "platform/os/paths.h"
#include "platform/os/profile.h"

namespace platform {
namespace {

std::string ReadRaw(const std::string& file, const std::string& section,
                    const std::string& key, const char* default_value, int32_t read_size) {
  std::vector<char> buffer(static_cast<size_t>(read_size));
  DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), default_value,
                                     buffer.data(), static_cast<DWORD>(buffer.size()),
                                     AbsolutePath(file).c_str());
  return std::string(buffer.data(), n);
}

}  // namespace

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const char* default_value,
                              int32_t read_size) {
  if (read_size < 1) return {};
  return ReadRaw(file, section, key, default_value ? default_value : "", read_size);
}

int32_t ReadProfileInt(const std::string& file, const std::string& section,
                       const std::string& key, int32_t default_value) {
  // A missing or empty value gives the default, as the system's reader does.
  return static_cast<int32_t>(GetPrivateProfileIntA(section.c_str(), key.c_str(),
                                                    default_value, AbsolutePath(file).c_str()));
}

bool ProfileHasSection(const std::string& file, const std::string& section) {
  // The section names, each ended by a null character, the list by a second one.
  std::vector<char> names(4096);
  for (;;) {
    DWORD n = GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()),
                                             AbsolutePath(file).c_str());
    if (n + 2 < names.size()) break;
    names.resize(names.size() * 2);
  }
  for (const char* name = names.data(); *name != '\0'; name += lstrlenA(name) + 1) {
    if (lstrcmpiA(name, section.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace platform
