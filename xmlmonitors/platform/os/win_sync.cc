// Auto-reset events on Windows: Win32 events, and WaitForMultipleObjects for the wait on
// several, which already gives the lowest signalled index and resets only that event.
#include <windows.h>

#include <vector>

#include "platform/os/sync.h"

namespace platform {

AutoResetEvent::EventHandle::EventHandle()
    : value_(CreateEventA(nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE, nullptr)) {}

AutoResetEvent::EventHandle::~EventHandle() {
  if (value_ != nullptr) CloseHandle(value_);
}

void AutoResetEvent::Set() { SetEvent(handle_.get()); }

void AutoResetEvent::Reset() { ResetEvent(handle_.get()); }

bool AutoResetEvent::Wait(uint32_t timeout_ms) { return WaitForEvents({this}, timeout_ms) == 0; }

int WaitForEvents(std::initializer_list<AutoResetEvent*> events, uint32_t timeout_ms) {
  std::vector<HANDLE> handles;
  for (AutoResetEvent* event : events) handles.push_back(event->handle_.get());
  if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS) return kWaitTimeout;
  static_assert(kWaitForever == INFINITE);
  DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                        /*bWaitAll=*/FALSE, timeout_ms);
  if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + handles.size())
    return static_cast<int>(result - WAIT_OBJECT_0);
  return kWaitTimeout;
}

}  // namespace platform
