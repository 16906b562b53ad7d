// The front-ends that show dialogs, and the choice between them by FEEDPROBE_UI.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/dialog_template.h"

namespace platform::ui {

class Dialog;

// One dialog shown by a front-end.
class FrontEndSession {
 public:
  virtual ~FrontEndSession() = default;
  // Places the new dialog's window; called before kInit.
  virtual void Attach(Dialog& dialog) = 0;
  // Lets the user act until the dialog has ended.
  virtual void Run(Dialog& dialog) = 0;
  // Draws the dialog now, where the front-end draws at all.
  virtual void Update(Dialog& dialog) { (void)dialog; }
};

// kPlatform is the platform's own front-end: the terminal on Linux, the dialog manager on
// Windows.
enum class FrontEndKind { kPlatform, kScript, kNone };

struct FrontEndChoice {
  FrontEndKind kind = FrontEndKind::kNone;
  std::string script_path;  // kScript
};

// FEEDPROBE_UI: the platform front-end's name ("terminal", "windows"), "script:PATH", "none";
// unset or empty: the platform front-end when it is available, else none; any other value:
// none (said in the debugger output).
FrontEndChoice ChooseFrontEnd();

// The platform front-end: its FEEDPROBE_UI name, whether it can show dialogs in this process,
// and a session of it (null when the dialog cannot be shown).
const char* PlatformFrontEndName();
bool PlatformFrontEndAvailable();
std::unique_ptr<FrontEndSession> OpenPlatformSession(const DialogTemplate& dialog_template);

// Null when the dialog cannot be shown.
std::unique_ptr<FrontEndSession> OpenScriptSession(const std::string& path,
                                                   const DialogTemplate& dialog_template);

#ifdef _WIN32
// The dialog manager with the common controls (win_dialog_session.cc).
std::unique_ptr<FrontEndSession> OpenDialogManagerSession(const DialogTemplate& dialog_template);
#else
std::unique_ptr<FrontEndSession> OpenTerminalSession(const DialogTemplate& dialog_template);
// True when /dev/tty can be opened for reading and writing.
bool TerminalAvailable();
#endif

}  // namespace platform::ui
