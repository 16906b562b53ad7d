/*
 * Writes and removes the registry entries of a type library in a RegistryData. Registration stores
 * the library's help string, path, flags and help directory under its versioned key, then gives
 * each listed dual interface an Interface\{IID} key that names it, its proxy and its library.
 * VersionKey builds the shared prefix, so both functions address the same keys; major 1, minor 0
 * and lcid 0 give "TypeLib\{LIBID}\1.0" and a path key ending "\1.0\0\Win32".
 */
#include "platform/com/type_library.h"

namespace platform {
namespace {

// The proxy of dual interfaces, marshalled through their type library.
constexpr const char* kDualInterfaceProxy = "{00020424-0000-0000-C000-000000000046}";

// Version numbers are written in decimal with std::to_string.
std::string VersionKey(const TypeLibraryInfo& library) {
  return "TypeLib\\" + GuidToString(library.libid) + "\\" +
         std::to_string(library.major_version) + "." + std::to_string(library.minor_version);
}

}  // namespace

std::string TypeLibraryPathKey(const TypeLibraryInfo& library) {
  return VersionKey(library) + "\\" + std::to_string(library.lcid) + "\\Win32";
}

void RegisterTypeLib(RegistryData& data, const TypeLibraryInfo& library, const std::string& path,
                     const std::string& help_directory) {
  std::string version = VersionKey(library);
  data.SetString(version, "", library.help_string);
  data.SetString(TypeLibraryPathKey(library), "", path);
  // The library's flags are always registered as "0".
  data.SetString(version + "\\FLAGS", "", "0");
  data.SetString(version + "\\HELPDIR", "", help_directory);
  std::string version_text =
      std::to_string(library.major_version) + "." + std::to_string(library.minor_version);
  for (const InterfaceDescription* described : library.interfaces) {
    std::string key = "Interface\\" + GuidToString(described->iid);
    data.SetString(key, "", described->name);
    // Every listed interface gets the same proxy entry, so each must be dual.
    data.SetString(key + "\\ProxyStubClsid32", "", kDualInterfaceProxy);
    data.SetString(key + "\\TypeLib", "", GuidToString(library.libid));
    data.SetString(key + "\\TypeLib", "Version", version_text);
  }
}

void UnRegisterTypeLib(RegistryData& data, const TypeLibraryInfo& library) {
  data.DeleteKeyTree(VersionKey(library));
  std::string library_key = "TypeLib\\" + GuidToString(library.libid);
  // The library's own key is removed only once no other version remains below it.
  if (!data.HasSubkeys(library_key)) data.DeleteKeyTree(library_key);
  for (const InterfaceDescription* described : library.interfaces)
    data.DeleteKeyTree("Interface\\" + GuidToString(described->iid));
}

}  // namespace platform
