/*
 * Milliseconds since system start, straight from GetTickCount; wraps after about 49.7 days.
 */
#include <windows.h>

#include "platform/os/tick.h"

namespace platform {

uint32_t TickCount() { return GetTickCount(); }

}  // namespace platform
