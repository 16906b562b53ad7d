/*
 * Turns keys read from curses into actions on the focused control of a dialog. HandleCharacter
 * receives typed characters and HandleKey receives curses function-key codes. Tab, Esc, Enter and
 * F1 act on the whole dialog; other input is dispatched by the focused control's kind to tree,
 * list or edit helpers. Edits never change their text directly: they build the new string and pass
 * it through dialog.TypeText. Each edit's cursor and scroll live in the shared ViewState, counted
 * in code points, and the drawing code bounds them again on the next redraw.
 */
#include "platform/ui/terminal_input.h"

#include <ncursesw/curses.h>

#include <algorithm>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/terminal_layout.h"
#include "platform/ui/terminal_text.h"

namespace platform::ui::terminal {

namespace {

// Does nothing at the start of the text or in a read-only edit.
void EditBackspace(Dialog& dialog, ViewState& view, Control& edit) {
  std::size_t& cursor = view.Cursor(edit);
  cursor = std::min(cursor, CodePoints(edit.text()));
  if (cursor == 0 || edit.HasStyle(kStyleReadOnly)) return;
  std::string text = edit.text();
  // OffsetOf turns code-point positions into byte offsets, so a multi-byte character is erased
  // whole. Example: in "aé" with the cursor at 2, bytes 1 to 3 go and the cursor becomes 1.
  const std::size_t begin = OffsetOf(text, cursor - 1);
  text.erase(begin, OffsetOf(text, cursor) - begin);
  --cursor;
  dialog.TypeText(edit.id(), text);
}

// Moves a position in a list of last + 1 rows for the navigation keys; false for other keys.
bool MoveIndex(int key, int page, int last, int& at) {
  switch (key) {
    case KEY_UP:
      // With no current row (at < 0), Up and Down both land on row 0. Example: last 9, page 4:
      // Page Down from 8 stops at 9 and Page Up from 2 stops at 0. Callers make sure last is at
      // least 0.
      at = at < 0 ? 0 : std::max(0, at - 1);
      return true;
    case KEY_DOWN:
      at = at < 0 ? 0 : std::min(last, at + 1);
      return true;
    case KEY_PPAGE:
      at = std::max(0, at - page);
      return true;
    case KEY_NPAGE:
      at = std::min(last, std::max(0, at) + page);
      return true;
    case KEY_HOME:
      at = 0;
      return true;
    case KEY_END:
      at = last;
      return true;
    default:
      return false;
  }
}

void TreeKey(TreeView& tree, int key, int page) {
  const auto visible = tree.VisibleItems();
  if (visible.empty()) return;
  int at = -1;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    if (visible[i].first == tree.Selection()) at = static_cast<int>(i);
  }
  const int last = static_cast<int>(visible.size()) - 1;
  const TreeItem item = tree.Selection();
  // The tree moves through its visible rows in display order, so collapsed children are skipped.
  if (MoveIndex(key, page, last, at)) {
    tree.Select(visible[at].first);
    return;
  }
  switch (key) {
    case KEY_LEFT:
      if (item == kNoTreeItem) return;
      // Left collapses an expanded item with children. Otherwise it climbs to the parent, and at a
      // root it does nothing.
      if (tree.IsExpanded(item) && !tree.Children(item).empty()) {
        tree.Expand(item, false);
      } else if (tree.Parent(item) != kNoTreeItem) {
        tree.Select(tree.Parent(item));
      }
      return;
    case KEY_RIGHT:
      if (item == kNoTreeItem || tree.Children(item).empty()) return;
      // Right first expands a collapsed item and only enters its first child on a second press.
      if (!tree.IsExpanded(item)) {
        tree.Expand(item, true);
      } else {
        tree.Select(tree.FirstChild(item));
      }
      return;
    default:
      return;
  }
}

void ListKey(ListView& list, int key, int page) {
  if (list.ItemCount() == 0) return;
  int at = list.NextSelected();
  const int last = list.ItemCount() - 1;
  if (!MoveIndex(key, page, last, at)) return;
  // The new row is given both the selected and the focused state.
  list.SetItemState(at, kItemSelected | kItemFocused, kItemSelected | kItemFocused);
}

void EditKey(Dialog& dialog, ViewState& view, Control& edit, int key) {
  std::size_t& cursor = view.Cursor(edit);
  const std::size_t length = CodePoints(edit.text());
  cursor = std::min(cursor, length);
  if (edit.HasStyle(kStyleReadOnly)) {
    // A read-only edit has no cursor to move. Up and Page Up scroll back one row, and Down and
    // Page Down scroll forward one row.
    int& scroll = view.scrolls[&edit];
    if (key == KEY_UP || key == KEY_PPAGE) scroll = std::max(0, scroll - 1);
    if (key == KEY_DOWN || key == KEY_NPAGE) ++scroll;  // bounded when drawn
    return;
  }
  switch (key) {
    case KEY_LEFT:
      if (cursor > 0) --cursor;
      return;
    case KEY_RIGHT:
      if (cursor < length) ++cursor;
      return;
    case KEY_HOME:
      cursor = 0;
      return;
    case KEY_END:
      cursor = length;
      return;
    case KEY_BACKSPACE:
      EditBackspace(dialog, view, edit);
      return;
    // Delete removes the character at the cursor and leaves the cursor where it is.
    case KEY_DC:
      if (cursor < length) {
        std::string text = edit.text();
        const std::size_t begin = OffsetOf(text, cursor);
        text.erase(begin, OffsetOf(text, cursor + 1) - begin);
        dialog.TypeText(edit.id(), text);
      }
      return;
    default:
      return;
  }
}

void TreeCharacter(TreeView& tree, wchar_t c) {
  if (c != L'+' && c != L'-' && c != L' ') return;
  const TreeItem item = tree.Selection();
  // Space toggles the selected item, '+' expands it and '-' collapses it.
  if (item != kNoTreeItem) tree.Expand(item, c == L' ' ? !tree.IsExpanded(item) : c == L'+');
}

void ListCharacter(ListView& list, wchar_t c) {
  if (c != L' ') return;
  int index = list.NextSelected();
  // With nothing selected, Space first selects and focuses row 0, so the first press ticks that
  // row.
  if (index < 0 && list.ItemCount() > 0) {
    index = 0;
    list.SetItemState(0, kItemSelected | kItemFocused, kItemSelected | kItemFocused);
  }
  if (index >= 0 && list.HasCheckBoxes()) {
    const bool ticked = list.ItemState(index, kStateImageMask) == kStateTicked;
    list.SetItemState(index, ticked ? kStateUnticked : kStateTicked, kStateImageMask);
  }
}

void EditCharacter(Dialog& dialog, ViewState& view, Control& edit, wchar_t c) {
  // Terminals send 8 or 127 for Backspace, so both are treated as Backspace. Other control
  // characters below 32 are ignored.
  if (c == 8 || c == 127) {
    EditBackspace(dialog, view, edit);
  } else if (c >= 32 && !edit.HasStyle(kStyleReadOnly)) {
    std::size_t& cursor = view.Cursor(edit);
    cursor = std::min(cursor, CodePoints(edit.text()));
    std::string text = edit.text();
    // The character is UTF-8 encoded and inserted at the cursor's byte offset, and the cursor
    // moves past it.
    text.insert(OffsetOf(text, cursor), EncodeUtf8(c));
    ++cursor;
    dialog.TypeText(edit.id(), text);
  }
}

bool HasKind(const Dialog& dialog, ControlKind kind) {
  return std::any_of(dialog.controls().begin(), dialog.controls().end(),
                     [kind](const auto& control) { return control->kind() == kind; });
}

}  // namespace

const char* KeyLine(const Dialog& dialog) {
  // The longer key line, with arrows, +/- and Space, is shown only when the dialog has a list or a
  // tree.
  if (HasKind(dialog, ControlKind::kListView) || HasKind(dialog, ControlKind::kTreeView)) {
    return "Tab focus  Arrows move  +/- open  Space tick  Enter OK  Esc cancel  F1 help";
  }
  return "Tab focus  Enter OK  Esc cancel  F1 help";
}

void HandleCharacter(Dialog& dialog, ViewState& view, wchar_t c) {
  Control* focused = Focused(dialog, view);
  // Tab, Esc and Enter act even when no control has the focus.
  switch (c) {
    case L'\t':
      view.focus = NextFocus(dialog, view.focus, +1);
      return;
    case 27:
      dialog.Cancel();
      return;
    case L'\r':
    case L'\n':
      // Enter presses the focused button, or the dialog's default button when focus is elsewhere.
      if (focused != nullptr && focused->kind() == ControlKind::kPushButton) {
        dialog.PressButton(focused->id());
      } else {
        dialog.PressDefault();
      }
      return;
    default:
      break;
  }
  if (focused == nullptr) return;
  switch (focused->kind()) {
    case ControlKind::kPushButton:
      if (c == L' ') dialog.PressButton(focused->id());
      return;
    case ControlKind::kTreeView:
      TreeCharacter(*static_cast<TreeView*>(focused), c);
      return;
    case ControlKind::kListView:
      ListCharacter(*static_cast<ListView*>(focused), c);
      return;
    case ControlKind::kEdit:
      EditCharacter(dialog, view, *focused, c);
      return;
    default:
      return;
  }
}

void HandleKey(Dialog& dialog, ViewState& view, int key) {
  if (key == KEY_BTAB) {
    view.focus = NextFocus(dialog, view.focus, -1);
    return;
  }
  if (key == KEY_F(1)) {
    Control* focused = Focused(dialog, view);
    // Help is asked for the focused control's id, or 0 when nothing is focused.
    dialog.RequestHelp(focused == nullptr ? 0 : focused->id());
    return;
  }
  // The keypad Enter key behaves the same as Return.
  if (key == KEY_ENTER) {
    HandleCharacter(dialog, view, L'\r');
    return;
  }
  Control* focused = Focused(dialog, view);
  if (focused == nullptr) return;
  // A page is the control's cell height minus its two frame rows, and at least 1. Example: a list
  // 12 cells high pages by 10.
  const int page = std::max(1, ControlCells(dialog, *focused).height - 2);
  switch (focused->kind()) {
    case ControlKind::kTreeView:
      TreeKey(*static_cast<TreeView*>(focused), key, page);
      return;
    case ControlKind::kListView:
      ListKey(*static_cast<ListView*>(focused), key, page);
      return;
    case ControlKind::kEdit:
      EditKey(dialog, view, *focused, key);
      return;
    case ControlKind::kPushButton:
      // On a button the arrow keys move the focus: Right and Down go forward, Left and Up go back.
      if (key == KEY_RIGHT || key == KEY_DOWN) view.focus = NextFocus(dialog, view.focus, +1);
      if (key == KEY_LEFT || key == KEY_UP) view.focus = NextFocus(dialog, view.focus, -1);
      return;
    default:
      return;
  }
}

}  // namespace platform::ui::terminal
