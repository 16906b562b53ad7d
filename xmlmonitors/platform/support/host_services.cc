/*
 * Host services on the C and C++ standard libraries: heap blocks from malloc and free, the time of
 * day since 1970, and a bounded copy that always terminates.
 */
#include "platform/support/host_services.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform {

void* SharedAlloc(size_t size) { return std::malloc(size); }

void SharedFree(void* block) { std::free(block); }

TimeOfDayValue TimeOfDay() {
  // The system clock counts from 1970 on every platform, like gettimeofday.
  const auto since_epoch = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  // The part below whole seconds is under 1,000,000 microseconds, so 1.25 s gives {1, 250000}.
  return {static_cast<int32_t>(seconds.count()),
          static_cast<int32_t>((since_epoch - seconds).count())};
}

void CopyBounded(char* target, const char* source, size_t size) {
  if (size == 0) return;
  // strnlen stops at size - 1 to keep room for the terminator, so "hello" with size 5 copies 4
  // bytes.
  size_t length = source ? strnlen(source, size - 1) : 0;
  if (length > 0) std::memcpy(target, source, length);
  target[length] = '\0';
}

}  // namespace platform
