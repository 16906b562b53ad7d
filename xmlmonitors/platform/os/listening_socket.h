// What a listening TCP server needs of the system's sockets beyond its HTTP library: options
// that keep a port to one listener, and the reason a bind or listen failed.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Sets the options of a socket that is about to listen: its address can be taken again as soon
// as an earlier server ended (connections left waiting do not block it), but never while
// another socket listens on it (no SO_REUSEPORT; SO_EXCLUSIVEADDRUSE on Windows).
void SetExclusiveListenOptions(std::intptr_t socket);

// Forgets the failure of an earlier socket call of this thread.
void ClearSocketFailure();

// Why the last socket call of this thread failed, as the system words it; "address in use"
// leads the text when that is the reason. Empty when no failure was recorded.
std::string SocketFailureText();

}  // namespace platform
