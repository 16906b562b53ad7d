// Where a dialog and its controls fall in the terminal's character cells.
//
// One cell is 6 × 13 pixels (4 × 8 dialog units). The dialog's frame is centred in the
// terminal above the bottom row, which names the keys; a dialog larger than that is scaled
// down to fit. Placed in cells, the controls are kept readable: labels and buttons get the
// width of their text, frames do not overlap, and a group box that encloses a single framed
// control is that control's frame.
#pragma once

#include <map>

#include "platform/ui/controls.h"
#include "platform/ui/geometry.h"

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

// Where a control falls; a frameless one is drawn inside a group box that frames it.
struct Placed {
  CellRect cells;
  bool frameless = false;
};

// The dialog's frame.
CellRect DialogBox(const Dialog& dialog);
// Every visible control.
std::map<const Control*, Placed> LayOut(const Dialog& dialog);
// The cells of one control; empty when it is not shown.
CellRect ControlCells(const Dialog& dialog, const Control& control);

// The terminal size that the dialog needs: its created size in cells with frame and key line,
// at most 80 × 24.
void NeededSize(const Dialog& dialog, int* columns, int* rows);
bool TerminalTooSmall(const Dialog& dialog);

// The terminal area offered to a resizable dialog: everything above the key line.
PixelRect OfferedWindow();
// Centres the window in the terminal, its size unchanged.
void PlaceWindow(Dialog& dialog);

}  // namespace platform::ui::terminal
