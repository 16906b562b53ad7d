/*
 * Keeps the latest failure and whether it has been handed out. Set decides when a failure counts
 * as new, and Take hands the text out once.
 */
#include "feedprobe/common/last_error_record.h"

#include "platform/os/environment.h"

namespace feedprobe {

void LastErrorRecord::Set(int32_t status, const char* text) {
  // Texts are compared by value, so setting the same status and text again keeps it reported. A
  // null text never makes a failure new.
  if (status != status_ || (text != nullptr && text_ != text)) {
    reported_ = false;
    status_ = status;
  }
  text_ = text ? text : "";
}

int32_t LastErrorRecord::Take(std::string& output, bool report_once) {
  // The variable only has to exist: an empty value turns the always mode on too.
  if (platform::EnvironmentValue("QXV_MON_REPORT_ALWAYS")) {
    output = text_;
  } else if (report_once && reported_) {
    output.clear();
  } else {
    output = text_;
    if (report_once) reported_ = true;
  }
  return status_;
}

}  // namespace feedprobe
