// Keys to user actions on a dialog. Tab and Shift-Tab move the focus, arrows move in tree and
// list (Left/Right or -/+ collapse and expand), Space ticks or presses, Enter presses the
// focused or the default button, Esc cancels, F1 asks for help.
#pragma once

#include <cwchar>

#include "platform/ui/terminal_view.h"

namespace platform::ui {
class Dialog;
}

namespace platform::ui::terminal {

// The keys in one line, for the bottom of the screen.
const char* KeyLine(const Dialog& dialog);

// A character typed (Tab, Esc, Enter, Space, text for an edit).
void HandleCharacter(Dialog& dialog, ViewState& view, wchar_t c);
// A function key (curses KEY_* code).
void HandleKey(Dialog& dialog, ViewState& view, int key);

}  // namespace platform::ui::terminal
