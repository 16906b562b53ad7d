// Drawing a dialog on the curses screen, and where its controls fall in character cells.
//
// One cell is 6 × 13 pixels (4 × 8 dialog units). The dialog's frame is centred in the
// terminal above the bottom row, which names the keys; a dialog larger than that is scaled
// down to fit. A terminal smaller than a dialog needs shows a "terminal too small" text instead.
#pragma once

#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/terminal_view.h"

namespace platform::ui {
class Dialog;
}

namespace platform::ui::terminal {

// The smallest terminal on which the browse dialog stays readable; smaller dialogs need only
// their own size.
constexpr int kMinimumColumns = 80;
constexpr int kMinimumRows = 24;

struct CellRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The terminal size that the dialog needs: its created size in cells with frame and key line,
// at most 80 × 24.
void NeededSize(const Dialog& dialog, int* columns, int* rows);
bool TerminalTooSmall(const Dialog& dialog);

// The terminal area offered to a resizable dialog: everything above the key line.
PixelRect OfferedWindow();
// Centres the window in the terminal, its size unchanged.
void PlaceWindow(Dialog& dialog);
// The cells of a control's rectangle.
CellRect ControlCells(const Dialog& dialog, const Control& control);

// Each draws into the screen; the caller refreshes it.
void DrawDialog(Dialog& dialog, ViewState& view);
// The bottom row: the keys, cut to the width.
void DrawKeyLine(const std::string& keys);
// Instead of the dialog: what it needs and how to go on.
void DrawTooSmall(const Dialog& dialog);

}  // namespace platform::ui::terminal
