#include "platform/support/thread_local_slots.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform {
namespace {

std::vector<int> released_first;
std::vector<int> released_second;
void ReleaseFirst(void* value) {
  released_first.push_back(*static_cast<int*>(value));
  delete static_cast<int*>(value);
}
void ReleaseSecond(void* value) {
  released_second.push_back(*static_cast<int*>(value));
  delete static_cast<int*>(value);
}

// Two slots at once, each with its own clean-up: a value is seen only by the thread that
// stored it and goes to its own slot's routine when that thread ends.
TEST(ThreadLocalSlots, EachThreadSeesItsOwnValueAndItsSlotCleansItUp) {
  released_first.clear();
  released_second.clear();
  const int32_t first = SlotAlloc(&ReleaseFirst);
  const int32_t second = SlotAlloc(&ReleaseSecond);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_NE(first, second);

  int mine = 7;
  EXPECT_EQ(SlotSet(first, &mine), 0);
  void* seen_on_other = &mine;
  std::thread other([&] {
    seen_on_other = SlotGet(first);
    SlotSet(first, new int(1));
    SlotSet(second, new int(2));
    EXPECT_EQ(*static_cast<int*>(SlotGet(second)), 2);
  });
  other.join();
  EXPECT_EQ(seen_on_other, nullptr);
  EXPECT_EQ(released_first, std::vector<int>{1});
  EXPECT_EQ(released_second, std::vector<int>{2});
  EXPECT_EQ(SlotGet(first), &mine);
  EXPECT_EQ(SlotGet(second), nullptr);

  // A thread whose value went back to null has nothing to clean up.
  std::thread cleared([&] {
    SlotSet(first, new int(3));
    delete static_cast<int*>(SlotGet(first));
    SlotSet(first, nullptr);
  });
  cleared.join();
  EXPECT_EQ(released_first, std::vector<int>{1});

  SlotSet(first, nullptr);
  SlotFree(first);
  SlotFree(second);
}

}  // namespace
}  // namespace platform
