// What the terminal keeps of one dialog beside the dialog itself: the focus, the cursor of each
// edit and the scroll position of each control. Input changes it, drawing reads and bounds it.
#pragma once

#include <cstddef>
#include <map>

#include "platform/ui/controls.h"

namespace platform::ui {
class Dialog;
}

namespace platform::ui::terminal {

struct ViewState {
  int focus = -1;                                  // index into the dialog's controls
  std::map<const Control*, std::size_t> cursors;   // edit cursor, in code points
  std::map<const Control*, int> scrolls;           // first row or column shown

  // The edit's cursor; it starts after the text.
  std::size_t& Cursor(const Control& edit);
};

bool Focusable(const Control& control);
// The next focusable control from index from (-1: none yet) in the direction step; -1 when
// none is.
int NextFocus(const Dialog& dialog, int from, int step);
// The focused control, moving the focus on when it can no longer have it; null when none can.
Control* Focused(const Dialog& dialog, ViewState& view);
// The focus a dialog starts with: its first tree or list, else its first focusable control.
int FirstFocus(const Dialog& dialog);
// Gives each enabled tree without a selection one, as a person expects to find: its first
// shown item that carries data (a placeholder root carries none), else its first item. The
// dialog is told, so that it fills what depends on the selection.
void SelectFirstTreeItems(Dialog& dialog);

}  // namespace platform::ui::terminal
