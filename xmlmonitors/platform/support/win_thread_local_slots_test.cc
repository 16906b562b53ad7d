// What the Windows slots do beyond the shared behaviour: freeing a slot releases the values
// that threads still running hold, so a plug-in unloaded before them leaks nothing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/support/thread_local_slots.h"

namespace platform {
namespace {

int released = 0;
void CountRelease(void* value) {
  delete static_cast<int*>(value);
  ++released;
}

TEST(WinThreadLocalSlots, FreeingTheSlotReleasesValuesOfRunningThreads) {
  released = 0;
  const int32_t slot = SlotAlloc(&CountRelease);
  ASSERT_GE(slot, 0);
  std::mutex mutex;
  std::condition_variable changed;
  bool stored = false;
  bool freed = false;
  std::thread holder([&] {
    SlotSet(slot, new int(1));
    std::unique_lock<std::mutex> lock(mutex);
    stored = true;
    changed.notify_all();
    changed.wait(lock, [&] { return freed; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return stored; });
  }
  SlotFree(slot);
  EXPECT_EQ(released, 1);
  {
    std::lock_guard<std::mutex> lock(mutex);
    freed = true;
  }
  changed.notify_all();
  holder.join();
  EXPECT_EQ(released, 1) << "a value released at the free must not be released again";
}

}  // namespace
}  // namespace platform
