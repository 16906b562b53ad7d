/*
 * Checks AutoResetEvent and Thread by their results. One signal releases exactly one wait.
 * WaitForEvents prefers the earlier event and resets only that one. A Set from another thread
 * wakes a blocked wait. Thread.Join honours its time limit, and an abandoned body runs on while
 * the object can start another one.
 */
#include "platform/os/sync.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/os/thread.h"

namespace platform {
namespace {

TEST(AutoResetEvent, ReleasesOneWaitAndResets) {
  AutoResetEvent event;
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  // The successful wait above consumed the signal, so this wait times out.
  EXPECT_FALSE(event.Wait(10));
}

TEST(AutoResetEvent, FirstSignalledInOrderWins) {
  AutoResetEvent sample, stop;
  sample.Set();
  stop.Set();
  EXPECT_EQ(WaitForEvents({&sample, &stop}, 0), 0);
  // The first call reset only sample, so stop is still signalled and is reported now.
  EXPECT_EQ(WaitForEvents({&sample, &stop}, 0), 1);
  EXPECT_EQ(WaitForEvents({&sample, &stop}, 10), kWaitTimeout);
}

TEST(AutoResetEvent, WakesAWaiterOnAnotherThread) {
  AutoResetEvent sample, stop;
  int woken_by = -2;
  std::thread waiter([&] { woken_by = WaitForEvents({&sample, &stop}, kWaitForever); });
  // The pause lets the waiter block before Set. If it has not, the signal stays set and the result
  // is still 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop.Set();
  waiter.join();
  EXPECT_EQ(woken_by, 1);
}

TEST(Thread, JoinWithTimeLimit) {
  AutoResetEvent release;
  Thread thread;
  ASSERT_TRUE(thread.Start([&] { release.Wait(kWaitForever); }));
  EXPECT_FALSE(thread.Join(20));
  release.Set();
  EXPECT_TRUE(thread.Join(5000));
  EXPECT_FALSE(thread.Running());
}

TEST(Thread, OneBodyAtATimeAndAnAbandonedThreadRunsOn) {
  AutoResetEvent release, finished;
  Thread thread;
  ASSERT_TRUE(thread.Start([&] {
    release.Wait(kWaitForever);
    finished.Set();
  }));
  EXPECT_FALSE(thread.Start([] {}));
  EXPECT_FALSE(thread.Join(0));
  // After Abandon the object no longer counts the body as running, although the body is still
  // blocked on release.
  thread.Abandon();
  EXPECT_FALSE(thread.Running());
  EXPECT_TRUE(thread.Join(0));
  release.Set();
  EXPECT_TRUE(finished.Wait(5000));
  // The object can start another body once the first is abandoned.
  ASSERT_TRUE(thread.Start([&] { finished.Set(); }));
  EXPECT_TRUE(thread.Join(5000));
  EXPECT_TRUE(finished.Wait(0));
}

}  // namespace
}  // namespace platform
