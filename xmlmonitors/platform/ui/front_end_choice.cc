/*
 * Turns FEEDPROBE_UI into a front-end choice. Unset or empty picks the platform front-end when it
 * is available, the platform's own name forces it, and a "script:" prefix carries the path. "none"
 * or any other value leaves kNone, and any other value also gets a debugger note.
 */
#include "platform/os/debug_output.h"
#include "platform/os/environment.h"
#include "platform/ui/front_end.h"

namespace platform::ui {

FrontEndChoice ChooseFrontEnd() {
  FrontEndChoice choice;
  const std::optional<std::string> value = platform::EnvironmentValue("FEEDPROBE_UI");
  if (!value || value->empty()) {
    choice.kind = PlatformFrontEndAvailable() ? FrontEndKind::kPlatform : FrontEndKind::kNone;
  } else if (*value == PlatformFrontEndName()) {
    choice.kind = FrontEndKind::kPlatform;
  } else if (value->rfind("script:", 0) == 0) {
    choice.kind = FrontEndKind::kScript;
    // Seven characters skip "script:", so only the path remains.
    choice.script_path = value->substr(7);
  } else if (*value != "none") {
    platform::DebugOutput("feedprobe ui: FEEDPROBE_UI=\"" + *value + "\" is not " +
                          PlatformFrontEndName() + ", script:PATH or none; no dialog is shown\n");
  }
  return choice;
}

}  // namespace platform::ui
