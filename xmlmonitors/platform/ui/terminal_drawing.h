// Drawing a dialog on the curses screen where terminal_layout places it, the key line, and
// the text shown instead of a dialog that does not fit.
#pragma once

#include <string>

#include "platform/ui/terminal_view.h"

namespace platform::ui {
class Dialog;
}

namespace platform::ui::terminal {

// Each draws into the screen; the caller refreshes it.
void DrawDialog(Dialog& dialog, ViewState& view);
// The bottom row: the keys, cut to the width.
void DrawKeyLine(const std::string& keys);
// Instead of the dialog: what it needs and how to go on.
void DrawTooSmall(const Dialog& dialog);

}  // namespace platform::ui::terminal
