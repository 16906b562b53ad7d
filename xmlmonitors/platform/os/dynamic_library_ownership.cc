// What loading a dynamic library means on every platform: one owner of the handle, and the
// program folder searched first for a bare file name.
#include <utility>

#include "platform/os/dynamic_library.h"
#include "platform/os/paths.h"

namespace platform {

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool DynamicLibrary::Open(const std::string& name) {
  Close();
  std::string path = NativePath(name);
  if (path.find('/') == std::string::npos) {
    std::string local = ProgramFolder() + path;
    if (FileExists(local)) path = local;
  }
  if (!Load(path)) return false;
  error_.clear();
  return true;
}

}  // namespace platform
