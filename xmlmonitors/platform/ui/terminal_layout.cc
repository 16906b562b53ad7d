#include "platform/ui/terminal_layout.h"

#include <ncursesw/curses.h>

#include <algorithm>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/terminal_text.h"

namespace platform::ui::terminal {

namespace {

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

}  // namespace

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

}  // namespace platform::ui::terminal
