// Paths on Windows. The platform layer keeps paths in their "/" form, which every Win32 file
// function accepts; Windows' own "\" paths are turned into it on the way in.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/os/paths.h"

namespace platform {
namespace {

// A module's file name; GetModuleFileNameA cuts names that do not fit, so the buffer grows.
std::string ModuleFileName(HMODULE module) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return NativePath(std::string(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return true;  // rooted or a "//server" path
  return path.size() >= 3 && path[1] == ':' && path[2] == '/';
}

std::string ModulePath() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&ModulePath), &module))
    return {};
  return ModuleFileName(module);
}

std::string HostExecutablePath() { return ModuleFileName(nullptr); }

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || IsAbsolutePath(NativePath(path))) return path;
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return path;
  std::vector<char> cwd(size);
  DWORD n = GetCurrentDirectoryA(size, cwd.data());
  if (n == 0 || n >= size) return path;
  std::string base = NativePath(std::string(cwd.data(), n));
  if (base.back() != '/') base += '/';
  return base + path;
}

bool FileExists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
