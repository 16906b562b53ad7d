#include "platform/ui/terminal_drawing.h"

#include <ncursesw/curses.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/terminal_text.h"

namespace platform::ui::terminal {

namespace {

// Where a control falls; a frameless one is drawn inside a group box that frames it.
struct Placed {
  CellRect cells;
  bool frameless = false;
};

// The rows above the key line.
int DialogRows() { return std::max(LINES - 1, 1); }

int CellsFor(int pixels, int cell) { return (pixels + cell - 1) / cell; }

// Scale factors of the client area: 1 when the window fits the terminal.
void Scales(const Dialog& dialog, double* sx, double* sy) {
  const PixelRect client = dialog.ClientRect();
  const int cols = std::max(COLS - 2, 1), rows = std::max(DialogRows() - 2, 1);
  *sx = client.width() > cols * kCharWidth ? double(cols * kCharWidth) / client.width() : 1.0;
  *sy = client.height() > rows * kCharHeight ? double(rows * kCharHeight) / client.height() : 1.0;
}

CellRect DialogBox(const Dialog& dialog) {
  double sx, sy;
  Scales(dialog, &sx, &sy);
  const PixelRect client = dialog.ClientRect();
  CellRect box;
  box.width = std::min(COLS, 2 + int(client.width() * sx / kCharWidth + 0.999));
  box.height = std::min(DialogRows(), 2 + int(client.height() * sy / kCharHeight + 0.999));
  box.x = std::max(0, (COLS - box.width) / 2);
  box.y = std::max(0, (DialogRows() - box.height) / 2);
  return box;
}

// Controls shown on one row: their text sits on the row of their vertical middle, as the
// text of a taller edit or button does on a screen.
bool SingleRow(const Control& control) {
  return control.kind() == ControlKind::kPushButton ||
         (control.kind() == ControlKind::kEdit && !control.HasStyle(kStyleMultiLine)) ||
         (control.kind() == ControlKind::kStatic && !control.HasStyle(kStyleMultiLine));
}

CellRect Cells(const Dialog& dialog, const PixelRect& rect, bool single_row) {
  double sx, sy;
  Scales(dialog, &sx, &sy);
  const CellRect box = DialogBox(dialog);
  const int left = int(rect.left * sx / kCharWidth), right = int(rect.right * sx / kCharWidth);
  const int top = int(rect.top * sy / kCharHeight);
  const int bottom = int(rect.bottom * sy / kCharHeight);
  CellRect cells{box.x + 1 + left, box.y + 1 + top, std::max(1, right - left),
                 std::max(1, bottom - top)};
  if (single_row) {
    // Scaled down, rows are scarce: the text takes the control's first row.
    if (sy >= 1.0) cells.y = box.y + 1 + int((rect.top + rect.bottom) / 2 * sy / kCharHeight);
    cells.height = 1;
  }
  return cells;
}

CellRect InsideOf(const CellRect& r) { return CellRect{r.x + 1, r.y + 1, r.width - 2, r.height - 2}; }

void Clip(CellRect& r, const CellRect& area) {
  const int right = std::min(r.x + r.width, area.x + area.width);
  const int bottom = std::min(r.y + r.height, area.y + area.height);
  r.x = std::max(r.x, area.x);
  r.y = std::max(r.y, area.y);
  r.width = right - r.x;
  r.height = bottom - r.y;
}

bool Encloses(const PixelRect& outer, const PixelRect& inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

bool Framed(const Control& control) {
  return control.kind() == ControlKind::kTreeView || control.kind() == ControlKind::kListView ||
         (control.kind() == ControlKind::kEdit && control.HasStyle(kStyleMultiLine));
}

// The cells that a one-row control's text needs.
int NaturalWidth(const Control& control) {
  const int text = static_cast<int>(CodePoints(StripMnemonic(control.text())));
  if (control.kind() == ControlKind::kStatic) return text;
  if (control.kind() == ControlKind::kPushButton) return text + 2;  // at least "[Label]"
  return 0;
}

// Group boxes enclose controls; one that encloses a single framed control is that control's
// frame, so that no frame is drawn inside another. Everything inside a group box stays inside
// its frame.
void FitIntoGroupBoxes(const Dialog& dialog, std::map<const Control*, Placed>& layout) {
  std::vector<const Control*> groups;
  for (const auto& [control, placed] : layout) {
    if (control->kind() == ControlKind::kGroupBox) groups.push_back(control);
  }
  // Outer boxes first, so that a box is clipped before what it encloses.
  std::sort(groups.begin(), groups.end(), [](const Control* a, const Control* b) {
    return a->rect().width() * a->rect().height() > b->rect().width() * b->rect().height();
  });
  for (const Control* group : groups) {
    const CellRect inside = InsideOf(layout[group].cells);
    std::vector<const Control*> enclosed;
    for (const auto& owned : dialog.controls()) {
      const Control* control = owned.get();
      if (control == group || layout.count(control) == 0) continue;
      if (!Encloses(group->rect(), control->rect())) continue;
      enclosed.push_back(control);
      Clip(layout[control].cells, inside);
    }
    if (enclosed.size() == 1 && Framed(*enclosed.front())) {
      layout[enclosed.front()] = Placed{inside, true};
    }
  }
}

// Labels and buttons in one row get the width of their text, moving to the right of their
// neighbours rather than over them.
void SpreadRows(const CellRect& box, std::map<const Control*, Placed>& layout) {
  std::map<int, std::vector<const Control*>> rows;
  for (const auto& [control, placed] : layout) {
    if (SingleRow(*control)) rows[placed.cells.y].push_back(control);
  }
  for (auto& [row, controls] : rows) {
    std::sort(controls.begin(), controls.end(), [&layout](const Control* a, const Control* b) {
      return layout[a].cells.x < layout[b].cells.x;
    });
    int free_from = 0;
    for (const Control* control : controls) {
      CellRect& cells = layout[control].cells;
      cells.x = std::max(cells.x, free_from);
      cells.width = std::max(cells.width, NaturalWidth(*control));
      cells.width = std::min(cells.width, box.x + box.width - 1 - cells.x);
      free_from = cells.x + cells.width + 1;
    }
  }
}

// A framed control starts below the labels and buttons above it that landed on its first row.
void KeepLabelsAboveFrames(std::map<const Control*, Placed>& layout) {
  for (auto& [framed, placed] : layout) {
    if (!Framed(*framed) || placed.frameless) continue;
    CellRect& cells = placed.cells;
    for (const auto& [control, label] : layout) {
      if (!SingleRow(*control) || control->rect().top >= framed->rect().top) continue;
      const bool beside = label.cells.x < cells.x + cells.width && cells.x < label.cells.x + label.cells.width;
      if (beside && label.cells.y >= cells.y && label.cells.y < cells.y + cells.height) {
        const int shift = label.cells.y + 1 - cells.y;
        cells.y += shift;
        cells.height -= shift;
      }
    }
  }
}

std::map<const Control*, Placed> LayOut(const Dialog& dialog) {
  const CellRect box = DialogBox(dialog);
  std::map<const Control*, Placed> layout;
  for (const auto& owned : dialog.controls()) {
    if (!owned->visible()) continue;
    CellRect cells = Cells(dialog, owned->rect(), SingleRow(*owned));
    Clip(cells, InsideOf(box));
    layout[owned.get()] = Placed{cells, false};
  }
  FitIntoGroupBoxes(dialog, layout);
  SpreadRows(box, layout);
  KeepLabelsAboveFrames(layout);
  return layout;
}

void Put(int y, int x, const std::string& text, int width) {
  if (width <= 0 || y < 0 || y >= LINES) return;
  const std::wstring wide = DecodeUtf8(Slice(text, 0, static_cast<std::size_t>(width)));
  mvaddnwstr(y, x, wide.c_str(), static_cast<int>(wide.size()));
}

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
  if (!caption.empty() && r.width > 4) Put(r.y, r.x + 1, " " + caption + " ", r.width - 2);
}

// The inside of a framed control; the frame is drawn when there is room for one.
CellRect Inside(const CellRect& r, bool focused) {
  if (r.width < 4 || r.height < 3) return r;
  if (focused) attron(A_BOLD);
  Frame(r, "");
  if (focused) attroff(A_BOLD);
  return CellRect{r.x + 1, r.y + 1, r.width - 2, r.height - 2};
}

// Keeps the row at in view of height rows, scrolling as little as possible.
int Scrolled(int& scroll, int at, int height, int count) {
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
    Scrolled(scroll, -1, r.height, static_cast<int>(lines.size()));
    for (int i = 0; i < r.height && scroll + i < int(lines.size()); ++i) {
      Put(r.y + i, r.x, lines[scroll + i], r.width);
    }
    return;
  }
  std::string shown = edit.text();
  if (edit.HasStyle(kStylePassword)) shown = std::string(CodePoints(shown), '*');
  std::size_t& cursor = view.Cursor(edit);
  cursor = std::min(cursor, CodePoints(shown));
  int& scroll = view.scrolls[&edit];
  const int width = std::max(1, cells.width);
  Scrolled(scroll, static_cast<int>(cursor), width, static_cast<int>(CodePoints(shown)) + 1);
  attron(A_UNDERLINE);
  mvhline(cells.y, cells.x, ' ', width);
  Put(cells.y, cells.x, Slice(shown, scroll, width), width);
  attroff(A_UNDERLINE);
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
    if (visible[i].first == tree.Selection()) at = static_cast<int>(i);
  }
  int& scroll = view.scrolls[&tree];
  Scrolled(scroll, at, r.height, static_cast<int>(visible.size()));
  for (int row = 0; row < r.height && scroll + row < int(visible.size()); ++row) {
    const auto [item, depth] = visible[scroll + row];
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
  Scrolled(scroll, list.NextSelected(), r.height, list.ItemCount());
  for (int row = 0; row < r.height && scroll + row < list.ItemCount(); ++row) {
    const int index = scroll + row;
    const uint32_t image = list.ItemState(index, kStateImageMask);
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
  if (int(CodePoints(label)) > r.width) label = "[" + text + "]";
  const int length = static_cast<int>(CodePoints(label));
  const int x = r.x + std::max(0, (r.width - length) / 2);
  int attributes = button.HasStyle(kStyleDefaultButton) ? A_BOLD : 0;
  if (focused) attributes |= A_REVERSE;
  attron(attributes);
  Put(r.y, x, label, r.width);
  attroff(attributes);
}

void DrawControl(Control& control, const Placed& placed, bool focused, ViewState& view,
                 int* cursor_y, int* cursor_x) {
  const CellRect& r = placed.cells;
  switch (control.kind()) {
    case ControlKind::kGroupBox:
      Frame(r, control.text());
      break;
    case ControlKind::kStatic: {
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

void NeededSize(const Dialog& dialog, int* columns, int* rows) {
  const PixelRect window = dialog.WindowRect();
  *columns = std::min(kMinimumColumns, CellsFor(window.width(), kCharWidth));
  *rows = std::min(kMinimumRows, CellsFor(window.height(), kCharHeight) + 1);
}

bool TerminalTooSmall(const Dialog& dialog) {
  int columns = 0, rows = 0;
  NeededSize(dialog, &columns, &rows);
  return COLS < columns || LINES < rows;
}

PixelRect OfferedWindow() { return PixelRect{0, 0, COLS * kCharWidth, DialogRows() * kCharHeight}; }

void PlaceWindow(Dialog& dialog) {
  const CellRect box = DialogBox(dialog);
  const PixelRect window = dialog.WindowRect();
  dialog.SetWindowRect(PixelRect{box.x * kCharWidth, box.y * kCharHeight,
                                 box.x * kCharWidth + window.width(),
                                 box.y * kCharHeight + window.height()});
}

CellRect ControlCells(const Dialog& dialog, const Control& control) {
  const auto layout = LayOut(dialog);
  const auto found = layout.find(&control);
  return found == layout.end() ? CellRect{} : found->second.cells;
}

void DrawDialog(Dialog& dialog, ViewState& view) {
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
      if (placed == layout.end()) continue;
      if ((control.kind() == ControlKind::kGroupBox) != (pass == 0)) continue;
      const CellRect& r = placed->second.cells;
      if (r.width <= 0 || r.height <= 0) continue;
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
  const auto lines = Wrap(text, std::max(COLS, 1));
  const int top = std::max(0, (LINES - int(lines.size())) / 2);
  for (int i = 0; i < int(lines.size()) && top + i < LINES; ++i) Put(top + i, 0, lines[i], COLS);
}

}  // namespace platform::ui::terminal
