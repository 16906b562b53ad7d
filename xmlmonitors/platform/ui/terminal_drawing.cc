/*
 * Draws a dialog onto the curses screen using the cell layout from LayOut, plus the reversed key
 * line on the bottom row and a message shown when the terminal is too small. DrawDialog erases the
 * screen and frames the dialog box. It then draws group boxes first and every other visible
 * control afterwards, so frames never cover what they enclose. Tree, list and edit controls keep
 * their scroll offsets, and an edit keeps its cursor, in the shared ViewState between calls, so
 * each redraw continues from the previous position. Nothing here calls refresh.
 */
#include "platform/ui/terminal_drawing.h"

#include <ncursesw/curses.h>

#include <algorithm>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/terminal_layout.h"
#include "platform/ui/terminal_text.h"

namespace platform::ui::terminal {

namespace {

// Does nothing for a row outside the screen or a non-positive width. Otherwise the text is cut to
// width before it is decoded, so it never runs past the cell range it was given.
void Put(int y, int x, const std::string& text, int width) {
  if (width <= 0 || y < 0 || y >= LINES) return;
  const std::wstring wide = DecodeUtf8(Slice(text, 0, static_cast<std::size_t>(width)));
  mvaddnwstr(y, x, wide.c_str(), static_cast<int>(wide.size()));
}

// Rectangles narrower or shorter than 2 cells have no room for corners, so only the caption is
// written.
void Frame(const CellRect& r, const std::string& caption) {
  if (r.width < 2 || r.height < 2) {
    Put(r.y, r.x, caption, r.width);
    return;
  }
  mvaddch(r.y, r.x, ACS_ULCORNER);
  mvhline(r.y, r.x + 1, ACS_HLINE, r.width - 2);
  mvaddch(r.y, r.x + r.width - 1, ACS_URCORNER);
  mvvline(r.y + 1, r.x, ACS_VLINE, r.height - 2);
  mvvline(r.y + 1, r.x + r.width - 1, ACS_VLINE, r.height - 2);
  mvaddch(r.y + r.height - 1, r.x, ACS_LLCORNER);
  mvhline(r.y + r.height - 1, r.x + 1, ACS_HLINE, r.width - 2);
  mvaddch(r.y + r.height - 1, r.x + r.width - 1, ACS_LRCORNER);
  // The caption sits in the top border between the corners, padded with a space on each side. It
  // is cut to width - 2 so both corners survive, and is shown only when the width is over 4.
  if (!caption.empty() && r.width > 4) Put(r.y, r.x + 1, " " + caption + " ", r.width - 2);
}

// The inside of a framed control; the frame is drawn when there is room for one.
CellRect Inside(const CellRect& r, bool focused) {
  // Example: a 10 × 5 rectangle at (3, 2) gets a frame and returns the 8 × 3 inside at (4, 3).
  // Anything smaller is returned unchanged and is drawn unframed.
  if (r.width < 4 || r.height < 3) return r;
  if (focused) attron(A_BOLD);
  Frame(r, "");
  if (focused) attroff(A_BOLD);
  return CellRect{r.x + 1, r.y + 1, r.width - 2, r.height - 2};
}

// Keeps the row at in view of height rows, scrolling as little as possible.
int Scrolled(int& scroll, int at, int height, int count) {
  // A negative at only clamps. Example: scroll 0, at 7, height 5 gives scroll 3, which shows rows
  // 3 to 7. The clamp then keeps the scroll between 0 and count - height, so the last rows fill
  // the view.
  if (at >= 0) {
    if (at < scroll) scroll = at;
    if (at >= scroll + height) scroll = at - height + 1;
  }
  scroll = std::max(0, std::min(scroll, std::max(0, count - height)));
  return scroll;
}

void DrawEdit(Control& edit, const Placed& placed, bool focused, ViewState& view, int* cursor_y,
              int* cursor_x) {
  const CellRect& cells = placed.cells;
  if (edit.HasStyle(kStyleMultiLine)) {
    const CellRect r = placed.frameless ? cells : Inside(cells, focused);
    const auto lines = Wrap(edit.text(), r.width);
    int& scroll = view.scrolls[&edit];
    // Multi-line text follows no cursor, so only the clamp applies here. This is what bounds the
    // unbounded scroll increments that EditKey makes for read-only edits.
    Scrolled(scroll, -1, r.height, static_cast<int>(lines.size()));
    for (int i = 0; i < r.height && scroll + i < int(lines.size()); ++i) {
      Put(r.y + i, r.x, lines[scroll + i], r.width);
    }
    return;
  }
  std::string shown = edit.text();
  // A password field shows one '*' per code point, so the cursor and scroll arithmetic below is
  // the same as for plain text.
  if (edit.HasStyle(kStylePassword)) shown = std::string(CodePoints(shown), '*');
  std::size_t& cursor = view.Cursor(edit);
  // The text may have changed since the cursor was last set, so the cursor is clamped to the
  // current length.
  cursor = std::min(cursor, CodePoints(shown));
  int& scroll = view.scrolls[&edit];
  const int width = std::max(1, cells.width);
  // The count is length + 1 so the cursor can sit after the last character. Example: 10
  // characters, width 5, cursor 10 gives scroll 6, which shows characters 6 to 9 with the cursor
  // in the fifth cell.
  Scrolled(scroll, static_cast<int>(cursor), width, static_cast<int>(CodePoints(shown)) + 1);
  attron(A_UNDERLINE);
  // Blanks the whole field under the underline, so even an empty field is visible.
  mvhline(cells.y, cells.x, ' ', width);
  Put(cells.y, cells.x, Slice(shown, scroll, width), width);
  attroff(A_UNDERLINE);
  // Only the focused edit reports a cursor position. DrawDialog then shows the terminal cursor
  // there.
  if (focused) {
    *cursor_y = cells.y;
    *cursor_x = cells.x + static_cast<int>(cursor) - scroll;
  }
}

void DrawTree(TreeView& tree, const Placed& placed, bool focused, ViewState& view) {
  const CellRect r = placed.frameless ? placed.cells : Inside(placed.cells, focused);
  const auto visible = tree.VisibleItems();
  int at = -1;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    // If the selection is not among the visible items, at stays -1 and the tree only clamps its
    // scroll.
    if (visible[i].first == tree.Selection()) at = static_cast<int>(i);
  }
  int& scroll = view.scrolls[&tree];
  Scrolled(scroll, at, r.height, static_cast<int>(visible.size()));
  for (int row = 0; row < r.height && scroll + row < int(visible.size()); ++row) {
    const auto [item, depth] = visible[scroll + row];
    // A leaf gets two spaces so that its text lines up with the "+ " and "- " markers of
    // expandable items. Each depth level indents two more cells.
    const char* marker = tree.Children(item).empty() ? "  " : tree.IsExpanded(item) ? "- " : "+ ";
    const std::string line = std::string(2 * depth, ' ') + marker + tree.ItemText(item);
    const bool selected = item == tree.Selection();
    if (selected) attron(A_REVERSE);
    Put(r.y + row, r.x, line, r.width);
    if (selected) attroff(A_REVERSE);
  }
}

void DrawList(ListView& list, const Placed& placed, bool focused, ViewState& view) {
  const CellRect r = placed.frameless ? placed.cells : Inside(placed.cells, focused);
  int& scroll = view.scrolls[&list];
  // NextSelected supplies the row to keep in view. The list scrolls to reveal the selection after
  // keyboard moves.
  Scrolled(scroll, list.NextSelected(), r.height, list.ItemCount());
  for (int row = 0; row < r.height && scroll + row < list.ItemCount(); ++row) {
    const int index = scroll + row;
    const uint32_t image = list.ItemState(index, kStateImageMask);
    // The tick box appears only when the item's image state is exactly ticked or unticked. Any
    // other state gets no box.
    std::string line = image == kStateTicked ? "[x] " : image == kStateUnticked ? "[ ] " : "";
    line += list.ItemText(index);
    const bool selected = list.ItemState(index, kItemSelected) != 0;
    if (selected) attron(A_REVERSE);
    Put(r.y + row, r.x, line, r.width);
    if (selected) attroff(A_REVERSE);
  }
}

void DrawButton(const Control& button, const CellRect& r, bool focused) {
  const std::string text = StripMnemonic(button.text());
  std::string label = "[ " + text + " ]";
  // Example: "OK" in width 10 gives "[ OK ]", 6 cells, drawn at r.x + 2. When the padded form is
  // too wide the brackets lose their spaces, and a label still too wide starts at r.x and is cut
  // by Put.
  if (int(CodePoints(label)) > r.width) label = "[" + text + "]";
  const int length = static_cast<int>(CodePoints(label));
  const int x = r.x + std::max(0, (r.width - length) / 2);
  // The default button is bold and the focused one is reversed. Both attributes can apply at once.
  int attributes = button.HasStyle(kStyleDefaultButton) ? A_BOLD : 0;
  if (focused) attributes |= A_REVERSE;
  attron(attributes);
  Put(r.y, x, label, r.width);
  attroff(attributes);
}

void DrawControl(Control& control, const Placed& placed, bool focused, ViewState& view,
                 int* cursor_y, int* cursor_x) {
  const CellRect& r = placed.cells;
  // A kind not listed here draws nothing.
  switch (control.kind()) {
    case ControlKind::kGroupBox:
      Frame(r, control.text());
      break;
    case ControlKind::kStatic: {
      // Static text is wrapped to the control's width, and lines beyond its height are dropped.
      const auto lines = Wrap(StripMnemonic(control.text()), r.width);
      for (int i = 0; i < r.height && i < int(lines.size()); ++i) {
        Put(r.y + i, r.x, lines[i], r.width);
      }
      break;
    }
    case ControlKind::kPushButton:
      DrawButton(control, r, focused);
      break;
    case ControlKind::kEdit:
      DrawEdit(control, placed, focused, view, cursor_y, cursor_x);
      break;
    case ControlKind::kTreeView:
      DrawTree(static_cast<TreeView&>(control), placed, focused, view);
      break;
    case ControlKind::kListView:
      DrawList(static_cast<ListView&>(control), placed, focused, view);
      break;
  }
}

}  // namespace

void DrawDialog(Dialog& dialog, ViewState& view) {
  // Erasing and hiding the cursor first means a cursor appears only if an edit is drawn focused
  // during this call.
  erase();
  curs_set(0);
  const CellRect box = DialogBox(dialog);
  Frame(box, dialog.caption());
  Control* focused = Focused(dialog, view);
  const auto layout = LayOut(dialog);
  int cursor_y = -1, cursor_x = -1;
  // Frames first, so that what they enclose is drawn over them.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& owned : dialog.controls()) {
      Control& control = *owned;
      const auto placed = layout.find(&control);
      // LayOut leaves out invisible controls, so those are skipped here. So are controls clipped
      // to zero size.
      if (placed == layout.end()) continue;
      // Pass 0 draws only group boxes and pass 1 draws everything else.
      if ((control.kind() == ControlKind::kGroupBox) != (pass == 0)) continue;
      const CellRect& r = placed->second.cells;
      if (r.width <= 0 || r.height <= 0) continue;
      // A disabled control is drawn dim, on top of whatever attributes the control sets itself.
      const int dim = control.enabled() ? 0 : A_DIM;
      attron(dim);
      DrawControl(control, placed->second, &control == focused, view, &cursor_y, &cursor_x);
      attroff(dim);
    }
  }
  if (cursor_y >= 0) {
    move(cursor_y, cursor_x);
    curs_set(1);
  }
}

void DrawKeyLine(const std::string& keys) {
  int y = 0, x = 0;
  // The cursor position that DrawDialog placed for a focused edit is saved and restored, so
  // drawing the key line does not move it.
  getyx(stdscr, y, x);
  attron(A_REVERSE);
  mvhline(LINES - 1, 0, ' ', COLS);
  Put(LINES - 1, 0, keys, COLS);
  attroff(A_REVERSE);
  move(y, x);
}

void DrawTooSmall(const Dialog& dialog) {
  erase();
  curs_set(0);
  int columns = 0, rows = 0;
  NeededSize(dialog, &columns, &rows);
  const std::string text = "Terminal too small: " + std::to_string(COLS) + "x" +
                           std::to_string(LINES) + ". \"" + dialog.caption() + "\" needs " +
                           std::to_string(columns) + "x" + std::to_string(rows) +
                           ". Enlarge the terminal, or press Esc to cancel.";
  // At least one column is passed so Wrap never gets a zero width. The message is centred
  // vertically, and rows past the bottom are skipped.
  const auto lines = Wrap(text, std::max(COLS, 1));
  const int top = std::max(0, (LINES - int(lines.size())) / 2);
  for (int i = 0; i < int(lines.size()) && top + i < LINES; ++i) Put(top + i, 0, lines[i], COLS);
}

}  // namespace platform::ui::terminal
