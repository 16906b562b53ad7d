/*
 * Tests of the host services: TimeOfDay against std::time, CopyBounded over a table of sources and
 * sizes, and blocks from the shared heap.
 */
#include "platform/support/host_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace platform {
namespace {

TEST(TimeOfDay, CountsFromNineteenSeventyLikeTheCRuntime) {
  const std::time_t before = std::time(nullptr);
  const TimeOfDayValue now = TimeOfDay();
  const std::time_t after = std::time(nullptr);
  // One second of slack on each side, since std::time and TimeOfDay read the clock at different
  // moments.
  EXPECT_GE(now.seconds, before - 1);
  EXPECT_LE(now.seconds, after + 1);
  EXPECT_GE(now.microseconds, 0);
  EXPECT_LT(now.microseconds, 1'000'000);
}

TEST(CopyBounded, CutsToSizeLessOneAndAlwaysTerminates) {
  struct Case {
    const char* source;
    size_t size;
    const char* expected;
  } cases[] = {
      {"hello", 10, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
      {"hello", 1, ""},       {nullptr, 4, ""},      {"", 4, ""},
  };
  for (const Case& c : cases) {
    char target[16];
    // The 'x' filling shows any byte written past the size, which must still read 'x' after the
    // copy.
    std::memset(target, 'x', sizeof target);
    CopyBounded(target, c.source, c.size);
    EXPECT_STREQ(target, c.expected) << (c.source ? c.source : "(null)") << " size " << c.size;
    EXPECT_EQ(target[c.size], 'x') << "wrote past the target's size";
  }
  char untouched = 'x';
  // Size 0 leaves no room even for the terminator, so the single byte must stay untouched.
  CopyBounded(&untouched, "abc", 0);
  EXPECT_EQ(untouched, 'x');
}

TEST(SharedHeap, BlocksAreUsableAndFreeingNullIsHarmless) {
  void* block = SharedAlloc(64);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5a, 64);
  SharedFree(block);
  SharedFree(nullptr);
}

}  // namespace
}  // namespace platform
