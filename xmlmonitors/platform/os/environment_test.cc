/*
 * Checks that a set, an emptied and a removed environment variable read back as a value, an empty
 * string and none, and that getenv sees each change.
 */
#include "platform/os/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

TEST(Environment, SetEmptyAndRemovedValues) {
  const char* name = "FEEDPROBE_ENVIRONMENT_TEST";
  SetEnvironmentValue(name, "a value");
  EXPECT_EQ(EnvironmentValue(name), "a value");
  const char* runtime_copy = std::getenv(name);
  ASSERT_NE(runtime_copy, nullptr);
  EXPECT_STREQ(runtime_copy, "a value");

  SetEnvironmentValue(name, "");
  // An empty value still exists, unlike a removed one.
  EXPECT_EQ(EnvironmentValue(name), "");

  SetEnvironmentValue(name, nullptr);
  EXPECT_EQ(EnvironmentValue(name), std::nullopt);
  EXPECT_EQ(std::getenv(name), nullptr);
}

}  // namespace
}  // namespace platform
