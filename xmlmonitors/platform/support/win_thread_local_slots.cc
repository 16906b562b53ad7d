// Thread-local slots on the system's fiber-local storage, the one whose slots carry a clean-up
// routine that runs when a thread ends.
#include <windows.h>

#include <type_traits>

#include "platform/support/thread_local_slots.h"

namespace platform {

// On x64 the system's calling convention is the C one, so the clean-up routine is handed over
// as it is.
static_assert(std::is_same_v<SlotCleanup, PFLS_CALLBACK_FUNCTION>);

int32_t SlotAlloc(SlotCleanup cleanup) {
  DWORD index = FlsAlloc(cleanup);
  if (index == FLS_OUT_OF_INDEXES || index > INT32_MAX) return -1;
  return static_cast<int32_t>(index);
}

void SlotFree(int32_t index) {
  if (index >= 0) FlsFree(static_cast<DWORD>(index));
}

int32_t SlotSet(int32_t index, void* value) {
  if (FlsSetValue(static_cast<DWORD>(index), value)) return 0;
  return static_cast<int32_t>(GetLastError());
}

void* SlotGet(int32_t index) { return FlsGetValue(static_cast<DWORD>(index)); }

}  // namespace platform
