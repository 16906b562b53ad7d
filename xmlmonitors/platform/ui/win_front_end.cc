// The platform front-end on Windows: the dialog manager with the common controls.
#include "platform/ui/front_end.h"

namespace platform::ui {

const char* PlatformFrontEndName() { return "windows"; }

// Whether the process may show windows at all shows when the dialog is created; one that
// cannot be created counts as cancelled.
bool PlatformFrontEndAvailable() { return true; }

std::unique_ptr<FrontEndSession> OpenPlatformSession(const DialogTemplate& dialog_template) {
  return OpenDialogManagerSession(dialog_template);
}

}  // namespace platform::ui
