// The platform front-end on Linux: the terminal.
#include "platform/ui/front_end.h"

namespace platform::ui {

const char* PlatformFrontEndName() { return "terminal"; }

bool PlatformFrontEndAvailable() { return TerminalAvailable(); }

std::unique_ptr<FrontEndSession> OpenPlatformSession(const DialogTemplate& dialog_template) {
  return OpenTerminalSession(dialog_template);
}

}  // namespace platform::ui
