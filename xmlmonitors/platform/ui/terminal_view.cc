/*
 * Decides which of a dialog's controls can take the focus and where it moves next, keeps each
 * edit's cursor in the view state, and gives trees their first selection. Focused and FirstFocus
 * both fall back on NextFocus, which walks the control list cyclically; Focused also writes the
 * index it finds back into the view state.
 */
#include "platform/ui/terminal_view.h"

#include "platform/ui/dialog.h"
#include "platform/ui/terminal_text.h"

namespace platform::ui::terminal {

std::size_t& ViewState::Cursor(const Control& edit) {
  // try_emplace sets the cursor to the text's end only the first time; later calls return the
  // stored value even if the text has changed since.
  return cursors.try_emplace(&edit, CodePoints(edit.text())).first->second;
}

bool Focusable(const Control& control) {
  if (!control.visible() || !control.enabled()) return false;
  switch (control.kind()) {
    case ControlKind::kTreeView:
    case ControlKind::kListView:
    case ControlKind::kPushButton:
      return true;
    case ControlKind::kEdit:
      return !control.HasStyle(kStyleReadOnly) || control.HasStyle(kStyleMultiLine);
    default:
      return false;
  }
}

int NextFocus(const Dialog& dialog, int from, int step) {
  const int count = static_cast<int>(dialog.controls().size());
  for (int i = 1; i <= count; ++i) {
    // Adding count × (i + 1) keeps the sum non-negative before the modulo. From -1 the walk starts
    // at index 0 going forward and at the last index going back; from 2 backward with 5 controls
    // it visits 1, 0, 4, 3, 2. With no controls the loop does not run and -1 comes back.
    const int at = ((from < 0 && step < 0 ? 0 : from) + step * i + count * (i + 1)) % count;
    if (Focusable(*dialog.controls()[at])) return at;
  }
  return -1;
}

Control* Focused(const Dialog& dialog, ViewState& view) {
  const auto& controls = dialog.controls();
  if (view.focus >= 0 && view.focus < int(controls.size()) && Focusable(*controls[view.focus])) {
    return controls[view.focus].get();
  }
  view.focus = NextFocus(dialog, view.focus, +1);
  return view.focus < 0 ? nullptr : controls[view.focus].get();
}

int FirstFocus(const Dialog& dialog) {
  const auto& controls = dialog.controls();
  for (int i = 0; i < int(controls.size()); ++i) {
    const ControlKind kind = controls[i]->kind();
    if ((kind == ControlKind::kTreeView || kind == ControlKind::kListView) &&
        Focusable(*controls[i]))
      return i;
  }
  return NextFocus(dialog, -1, +1);
}

void SelectFirstTreeItems(Dialog& dialog) {
  for (const auto& control : dialog.controls()) {
    if (control->kind() != ControlKind::kTreeView || !control->visible() || !control->enabled())
      continue;
    auto& tree = static_cast<TreeView&>(*control);
    if (tree.Selection() != kNoTreeItem) continue;
    const auto visible = tree.VisibleItems();
    if (visible.empty()) continue;
    TreeItem first = visible.front().first;
    for (const auto& [item, depth] : visible) {
      // A placeholder root without data is passed over for the first shown item that has some.
      if (tree.ItemData(item) != nullptr) {
        first = item;
        break;
      }
    }
    tree.Select(first);
  }
}

}  // namespace platform::ui::terminal
