/*
 * Finds the loaded module's path and the executable's path on Linux. It also tests for absolute
 * paths and existing files, and makes relative paths absolute against the current directory.
 */
#include "platform/os/paths.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

std::string ModulePath() {
  Dl_info info{};
  // Calling dladdr on this function's own address names the file this code was loaded from.
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr)
    return {};
  return AbsolutePath(info.dli_fname);
}

std::string HostExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  // readlink writes no terminator, so n gives the length; a failed or empty read yields an empty
  // path.
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<size_t>(n));
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::vector<char> cwd(PATH_MAX + 1);
  // If the current directory cannot be read, the relative path comes back unchanged.
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return path;
  std::string base(cwd.data());
  if (base.back() != '/') base += '/';
  return base + path;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

}  // namespace platform
