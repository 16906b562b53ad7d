// Type library registration by oleaut32, of the library compiled into this module.
#include <cstdio>
#include <vector>

#include "platform/com/type_library.h"
#include "platform/com/win_text.h"

namespace platform {
namespace {

#ifdef _WIN64
// Chosen by pointer width: the kind passed to UnRegisterTypeLib and the key name used in
// TypeLibraryPathKey.
constexpr SYSKIND kSysKind = SYS_WIN64;
constexpr const char* kSysKindKey = "win64";
#else
constexpr SYSKIND kSysKind = SYS_WIN32;
constexpr const char* kSysKindKey = "win32";
#endif

std::wstring OwnModulePath() {
  HMODULE module = nullptr;
  // Finds the module that holds this function's own code, without adding a reference to it.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OwnModulePath), &module))
    return {};
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // A result equal to the buffer size means the path was cut short, so the buffer doubles (260,
    // 520, …) until it fits; 0 gives an empty path.
    DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

// The module's library, checked to be the described one.
HRESULT LoadDescribedLibrary(const TypeLibraryInfo& library, ComPtr<ITypeLib>* loaded) {
  HRESULT hr = LoadOwnTypeLibrary(loaded->out());
  if (FAILED(hr)) return hr;
  TLIBATTR* attributes = nullptr;
  hr = (*loaded)->GetLibAttr(&attributes);
  if (FAILED(hr)) return hr;
  bool same = attributes->guid == library.libid &&
              attributes->wMajorVerNum == library.major_version &&
              attributes->wMinorVerNum == library.minor_version;
  (*loaded)->ReleaseTLibAttr(attributes);
  return same ? S_OK : TYPE_E_LIBNOTREGISTERED;
}

}  // namespace

HRESULT LoadOwnTypeLibrary(ITypeLib** type_library) {
  if (type_library == nullptr) return E_POINTER;
  *type_library = nullptr;
  std::wstring path = OwnModulePath();
  if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
  // REGKIND_NONE loads the library without registering it.
  return LoadTypeLibEx(path.c_str(), REGKIND_NONE, type_library);
}

std::string TypeLibraryPathKey(const TypeLibraryInfo& library) {
  char key[64];
  // Versions are hexadecimal: version 1.10 of a 64-bit build gives "\\1.a\\<lcid>\\win64" after
  // the GUID.
  std::snprintf(key, sizeof key, "\\%x.%x\\%lx\\%s", library.major_version,
                library.minor_version, library.lcid, kSysKindKey);
  return "TypeLib\\" + GuidToString(library.libid) + key;
}

void RegisterTypeLib(RegistryData& data, const TypeLibraryInfo& library, const std::string& path,
                     const std::string& help_directory) {
  ComPtr<ITypeLib> loaded;
  HRESULT hr = LoadDescribedLibrary(library, &loaded);
  if (SUCCEEDED(hr)) {
    std::wstring wide_path = WideFromUtf8(path), wide_help = WideFromUtf8(help_directory);
    // The wide strings stay alive across the call, and data() gives the non-const pointers that
    // the API takes.
    hr = ::RegisterTypeLib(loaded.get(), wide_path.data(), wide_help.data());
  }
  // Failures are recorded on data rather than returned, so an Update reports them with its write
  // status.
  data.RecordFailure(hr);
}

void UnRegisterTypeLib(RegistryData& data, const TypeLibraryInfo& library) {
  data.RecordFailure(::UnRegisterTypeLib(library.libid, library.major_version,
                                         library.minor_version, library.lcid, kSysKind));
}

}  // namespace platform
