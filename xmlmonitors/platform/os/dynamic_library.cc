/*
 * Loads libraries with dlopen, finds exported symbols with dlsym and unloads them with dlclose;
 * Open calls Load once it has chosen the path.
 */
#include "platform/os/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

bool DynamicLibrary::Load(const std::string& path) {
  // RTLD_NOW makes an unresolved symbol fail the load itself.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = why ? why : "cannot load " + path;
    return false;
  }
  return true;
}

void* DynamicLibrary::Symbol(const char* name) const {
  return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

void DynamicLibrary::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace platform
