#include <windows.h>

#include <stdlib.h>

#include <vector>

#include "platform/os/environment.h"

namespace platform {

std::optional<std::string> EnvironmentValue(const char* name) {
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::vector<char> value(size);
  DWORD n = GetEnvironmentVariableA(name, value.data(), size);
  if (n >= size) return std::nullopt;  // changed between the two calls
  return std::string(value.data(), n);
}

void SetEnvironmentValue(const char* name, const char* value) {
  // The C runtime keeps a copy of its own for getenv; it cannot hold an empty value, so the
  // process's variable is set after it.
  _putenv_s(name, value != nullptr ? value : "");
  SetEnvironmentVariableA(name, value);
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return std::string(name, size).substr(0, 15);
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool InteractiveUserReachable() { return true; }

std::optional<TerminalSize> StandardOutputTerminalSize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  TerminalSize size{info.srWindow.Right - info.srWindow.Left + 1,
                    info.srWindow.Bottom - info.srWindow.Top + 1};
  if (size.columns <= 0 || size.rows <= 0) return std::nullopt;
  return size;
}

}  // namespace platform
