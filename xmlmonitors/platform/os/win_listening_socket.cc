#include <winsock2.h>
#include <windows.h>

#include "platform/os/listening_socket.h"

namespace platform {

void SetExclusiveListenOptions(std::intptr_t socket) {
  // SO_REUSEADDR would let another process take the port over; SO_EXCLUSIVEADDRUSE keeps it
  // to this socket (and cannot be combined with SO_REUSEADDR).
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

void ClearSocketFailure() { WSASetLastError(0); }

std::string SocketFailureText() {
  int code = WSAGetLastError();
  if (code == 0) return {};
  char buffer[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "system error " + std::to_string(code);
  return code == WSAEADDRINUSE ? "address in use (" + text + ")" : text;
}

}  // namespace platform
