// Dynamic libraries on Windows: LoadLibrary and GetProcAddress.
#include <windows.h>

#include <algorithm>

#include "platform/os/dynamic_library.h"

namespace platform {
namespace {

// Turns a Win32 error code into the system's message text, with trailing line ends removed.
std::string SystemErrorText(DWORD code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  // When FormatMessage finds no text, the message becomes "error" and the code in decimal.
  std::string message = n > 0 ? std::string(text, n) : "error " + std::to_string(code);
  // FormatMessage allocated the buffer because of FORMAT_MESSAGE_ALLOCATE_BUFFER, so it is
  // released with LocalFree.
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
    message.pop_back();
  return message;
}

}  // namespace

bool DynamicLibrary::Load(const std::string& name) {
  // LoadLibrary wants "\" separators in a path.
  std::string path = name;
  std::replace(path.begin(), path.end(), '/', '\\');
  handle_ = LoadLibraryA(path.c_str());
  if (handle_ == nullptr) {
    // The message names the converted path, so it shows the backslash form that was actually
    // tried.
    error_ = path + ": " + SystemErrorText(GetLastError());
    return false;
  }
  return true;
}

void* DynamicLibrary::Symbol(const char* name) const {
  // Without a loaded library this returns null instead of calling GetProcAddress.
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::Close() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  // Clearing the handle makes a second Close, and any later Symbol call, harmless.
  handle_ = nullptr;
}

}  // namespace platform
