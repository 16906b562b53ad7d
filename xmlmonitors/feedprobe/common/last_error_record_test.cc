/*
 * Checks the report-once rules of LastErrorRecord, with and without QXV_MON_REPORT_ALWAYS, by
 * reading the handed-out text after each Set.
 */
#include "feedprobe/common/last_error_record.h"

#include <gtest/gtest.h>

#include "platform/os/environment.h"

namespace feedprobe {
namespace {

// Takes in report-once mode and keeps only the text.
std::string TakeOnce(LastErrorRecord& record) {
  std::string text;
  record.Take(text, true);
  return text;
}

TEST(LastErrorRecord, EachDistinctFailureIsHandedOutOnce) {
  platform::SetEnvironmentValue("QXV_MON_REPORT_ALWAYS", nullptr);
  LastErrorRecord record;
  record.Set(2, "A");
  EXPECT_EQ(TakeOnce(record), "A");
  EXPECT_EQ(TakeOnce(record), "");
  // The same status and the same text count as the same failure, so nothing comes out.
  record.Set(2, "A");
  EXPECT_EQ(TakeOnce(record), "");
  record.Set(2, "B");
  EXPECT_EQ(TakeOnce(record), "B");
  // A new status alone makes the failure new again, with the text unchanged.
  record.Set(4, "B");
  EXPECT_EQ(TakeOnce(record), "B");
  std::string text;
  EXPECT_EQ(record.Take(text, false), 4);
  EXPECT_EQ(text, "B");
  EXPECT_EQ(record.Take(text, false), 4);
  EXPECT_EQ(text, "B");
  record.Set(4, nullptr);  // same status, no text: stays reported, text empties
  EXPECT_EQ(TakeOnce(record), "");
  EXPECT_EQ(record.text(), "");
}

TEST(LastErrorRecord, ReportAlwaysHandsOutEveryTime) {
  // An empty value counts as set.
  platform::SetEnvironmentValue("QXV_MON_REPORT_ALWAYS", "");
  LastErrorRecord record;
  record.Set(2, "A");
  EXPECT_EQ(TakeOnce(record), "A");
  EXPECT_EQ(TakeOnce(record), "A");
  // Takes in always mode never mark the failure reported, so after unsetting the variable the
  // first report-once take still hands out the text.
  platform::SetEnvironmentValue("QXV_MON_REPORT_ALWAYS", nullptr);
  EXPECT_EQ(TakeOnce(record), "A");
  EXPECT_EQ(TakeOnce(record), "");
}

}  // namespace
}  // namespace feedprobe
