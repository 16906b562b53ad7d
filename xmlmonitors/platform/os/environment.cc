/*
 * Wraps the POSIX calls for environment variables, host name, process id and terminal checks. Each
 * returns an empty or absent result when its call fails.
 */
#include "platform/os/environment.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SetEnvironmentValue(const char* name, const char* value) {
  if (value != nullptr) setenv(name, value, 1);
  else unsetenv(name);
}

std::string ComputerName() {
  char name[256] = {};
  // Passing one byte less than the buffer keeps its zeroed last byte as a terminator, even when
  // the name is truncated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  std::string text(name);
  // Longer names are cut to 15 characters, so "build-server-0042" gives "build-server-00".
  return text.substr(0, 15);
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool InteractiveUserReachable() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::optional<TerminalSize> StandardOutputTerminalSize() {
  winsize size{};
  // A zero width or height counts as unknown.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return TerminalSize{size.ws_col, size.ws_row};
}

}  // namespace platform
