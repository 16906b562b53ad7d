// Type libraries: what a component server declares about its interfaces, and their
// registration under TypeLib\{LIBID} and Interface\{IID}. On Windows the library is the
// compiled one in the module's resource TYPELIB 1, registered by oleaut32 in the system's
// registry (RegistryData only receives the result).
#pragma once

#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/interfaces.h"
#include "platform/com/registry_store.h"
#include "platform/com/type_info.h"

namespace platform {

struct TypeLibraryInfo {
  GUID libid;
  uint16_t major_version;
  uint16_t minor_version;
  LCID lcid;
  std::string help_string;
  std::vector<const InterfaceDescription*> interfaces;  // its dual interfaces
};

// "TypeLib\{LIBID}\<major>.<minor>\<lcid>\Win32": the key that holds the library's path
// (on Windows as oleaut32 writes it: numbers in hexadecimal, "win64" in 64-bit builds).
std::string TypeLibraryPathKey(const TypeLibraryInfo& library);

void RegisterTypeLib(RegistryData& data, const TypeLibraryInfo& library, const std::string& path,
                     const std::string& help_directory);
void UnRegisterTypeLib(RegistryData& data, const TypeLibraryInfo& library);

#ifdef _WIN32
// The type library in resource TYPELIB 1 of the module that holds this code.
HRESULT LoadOwnTypeLibrary(ITypeLib** type_library);
#endif

}  // namespace platform
