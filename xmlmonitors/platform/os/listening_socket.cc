#include "platform/os/listening_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace platform {

void SetExclusiveListenOptions(std::intptr_t socket) {
  int yes = 1;
  // SO_REUSEADDR on Linux only lets a listener bind past connections in TIME_WAIT; it never
  // lets two sockets listen on one address.
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void ClearSocketFailure() { errno = 0; }

std::string SocketFailureText() {
  int code = errno;
  if (code == 0) return {};
  std::string text = std::strerror(code);
  return code == EADDRINUSE ? "address in use (" + text + ")" : text;
}

}  // namespace platform
