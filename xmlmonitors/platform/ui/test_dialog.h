// A small dialog for the toolkit's tests: a tree whose item B holds three counters, a checked
// list of the selected item's counters, a name box, a read-only description box, OK, Cancel,
// Help and a hidden button; it keeps a log of the messages it receives, frees item data on
// deletion and lays itself out on sizing with a minimum size.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace platform::ui::ui_testing {

// Sets an environment variable of this process on either platform; an empty value removes it.
inline void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  // An empty value passed to _putenv_s removes the variable, so Windows needs no separate branch.
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

// scale 2 gives a dialog too large for an 80 × 24 terminal.
inline DialogTemplate TestTemplate(int id = 300, bool resizable = true, int scale = 1) {
  // Scales x, y and width but not height, so rows keep their height; example: scale 2 turns the
  // name box (40, 110, 80, 12) into (80, 220, 160, 12).
  auto r = [scale](int x, int y, int w, int h) {
    return UnitRect{x * scale, y * scale, w * scale, h};
  };
  DialogTemplate t;
  t.id = id;
  t.caption = "Terminal Test";
  t.width = 240 * scale;
  t.height = 150 * scale;
  t.resizable = resizable;
  t.controls = {
      {10, ControlKind::kTreeView, "", UnitRect{5, 5, 110 * scale, 100 * scale}, 0},
      {11, ControlKind::kListView, "", UnitRect{120 * scale, 5, 110 * scale, 100 * scale},
       kStyleCheckBoxes | kStyleSortAscending},
      {kUnaddressedId, ControlKind::kStatic, "&Name:", r(5, 112, 30, 8), 0},
      {12, ControlKind::kEdit, "", r(40, 110, 80, 12), 0},
      {13, ControlKind::kEdit, "", r(125, 110, 110, 20), kStyleReadOnly | kStyleMultiLine},
      {4, ControlKind::kPushButton, "Hidden", r(5, 132, 50, 14), kStyleHidden},
      {kIdOk, ControlKind::kPushButton, "&OK", r(60, 132, 50, 14), kStyleDefaultButton},
      {kIdCancel, ControlKind::kPushButton, "&Cancel", r(115, 132, 50, 14), 0},
      {3, ControlKind::kPushButton, "&Help", r(170, 132, 50, 14), 0},
  };
  return t;
}

class TestDialog {
 public:
  std::vector<std::string> log;
  // Raised by Data and lowered by Free, so it is zero only when every item's data has come back
  // through a deletion notice.
  int live_data = 0;                      // item data not yet freed
  std::vector<std::string> labels_at_ok;  // "label state" of each list item when OK came
  std::string name_at_ok;
  // Filled by Snapshot, only when OK or Cancel ends the dialog.
  PixelRect window_at_end, ok_rect_at_end;

  // The returned procedure captures this, so the TestDialog must outlive every dialog that runs
  // it.
  DialogProcedure Procedure() {
    return [this](Dialog& dialog, Message& message) { return Handle(dialog, message); };
  }

 private:
  // A heap string that belongs to the tree or list item it is given to, until that item's deletion
  // notice frees it.
  void* Data(const std::string& label) {
    ++live_data;
    return new std::string(label);
  }
  static std::string Label(void* data) {
    return data == nullptr ? "none" : *static_cast<std::string*>(data);
  }
  // Null data is neither counted nor freed.
  void Free(void* data) {
    if (data == nullptr) return;
    --live_data;
    delete static_cast<std::string*>(data);
  }
  // Lower-case hex with no prefix, e.g. 0x2000 gives "2000"; 16 bytes hold any 32-bit value and
  // the terminator.
  static std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
  }
  // Taken at the moment the dialog is ended, so the OK rectangle includes any moves made while
  // sizing.
  void Snapshot(Dialog& dialog) {
    window_at_end = dialog.WindowRect();
    ok_rect_at_end = dialog.FindControl(kIdOk)->rect();
  }

  // Returns true when the message was handled; the tree and list are looked up again on every
  // call.
  bool Handle(Dialog& dialog, Message& message) {
    TreeView* tree = dialog.Tree(10);
    ListView* list = dialog.List(11);
    switch (message.kind) {
      case MessageKind::kInit: {
        log.push_back("init " + std::to_string(message.parameter));
        // Root holds A and B and is expanded so both show; the list gets one column as wide as its
        // client area.
        const TreeItem root = tree->InsertItem(kNoTreeItem, "Root", 0, Data("Root"));
        tree->InsertItem(root, "A", 0, Data("A"));
        tree->InsertItem(root, "B", 0, Data("B"));
        tree->Expand(root, true);
        list->InsertColumn(list->ClientWidth());
        // The created rectangle is both the smallest size allowed and the size the sizing case
        // measures its first change from.
        minimum_ = current_ = dialog.WindowRect();
        return true;
      }
      case MessageKind::kNotify:
        switch (message.notify) {
          case NotifyCode::kTreeSelectionChanged: {
            log.push_back("tree-selected " + Label(message.tree.old_data) + "->" +
                          Label(message.tree.new_data));
            // The list is emptied before refilling; its items' data is freed only in the
            // list-deleted case below. B yields three items inserted in the order zeta, alpha,
            // Mid, A yields one, any other item none.
            list->DeleteAllItems();
            const std::string selected = Label(message.tree.new_data);
            if (selected == "B") {
              for (const char* label : {"zeta", "alpha", "Mid"})
                list->InsertItem(label, Data(label));
            } else if (selected == "A") {
              list->InsertItem("one", Data("one"));
            }
            return true;
          }
          case NotifyCode::kTreeItemDeleted:
            log.push_back("tree-deleted " + Label(message.tree.old_data));
            Free(message.tree.old_data);
            return true;
          case NotifyCode::kListItemChanged:
            log.push_back("list-changed " + Label(message.list.data) + " " +
                          Hex(message.list.old_state) + "->" + Hex(message.list.new_state));
            // Any change whose new state includes the selected bit fills description box 13, even
            // if that bit was already set before.
            if (message.list.new_state & kItemSelected) {
              dialog.SetControlText(13, "About " + Label(message.list.data));
            }
            return true;
          case NotifyCode::kListItemDeleted:
            log.push_back("list-deleted " + Label(message.list.data));
            Free(message.list.data);
            return true;
        }
        return false;
      case MessageKind::kCommand:
        log.push_back("command " + std::to_string(message.control_id) + " " +
                      std::to_string(message.code));
        // Commands other than clicks are logged and left unhandled.
        if (message.code != kButtonClicked) return false;
        if (message.control_id == kIdOk) {
          for (int i = 0; i < list->ItemCount(); ++i) {
            labels_at_ok.push_back(list->ItemText(i) + " " +
                                   Hex(list->ItemState(i, kStateImageMask)));
          }
          name_at_ok = dialog.ControlText(12);
          Snapshot(dialog);
          // OK ends the dialog with 1 and Cancel with 0, each after a snapshot.
          dialog.EndDialog(1);
          return true;
        }
        if (message.control_id == kIdCancel) {
          Snapshot(dialog);
          dialog.EndDialog(0);
          return true;
        }
        // The Help button sends the root owner the same message that a help request does below.
        if (message.control_id == 3) {
          SendToRootOwner(dialog.parent(), FEEDPROBE_HELP_MESSAGE, 7, 0);
          return true;
        }
        return false;
      case MessageKind::kHelp:
        log.push_back("help " + std::to_string(message.control_id));
        SendToRootOwner(dialog.parent(), FEEDPROBE_HELP_MESSAGE, 7, 0);
        return true;
      case MessageKind::kSizing: {
        PixelRect& p = *message.proposed;
        log.push_back("sizing " + std::to_string(p.left) + "," + std::to_string(p.top) + "," +
                      std::to_string(p.right) + "," + std::to_string(p.bottom));
        // Never smaller than created; the OK button follows the bottom right corner.
        if (p.width() <= minimum_.width()) p.right = p.left + minimum_.width();
        if (p.height() <= minimum_.height()) p.bottom = p.top + minimum_.height();
        // Clamping moves only the right and bottom edges and writes through the pointer, so the
        // caller sees the corrected rectangle. dw and dh are measured from the last accepted size,
        // so the OK button moves only by the change since the previous sizing: from 400 wide, a
        // proposed 460 moves it 60 right and a following 430 moves it 30 back.
        const int dw = p.width() - current_.width(), dh = p.height() - current_.height();
        PixelRect ok = dialog.FindControl(kIdOk)->rect();
        dialog.FindControl(kIdOk)->Move(
            PixelRect{ok.left + dw, ok.top + dh, ok.right + dw, ok.bottom + dh});
        current_ = p;
        return true;
      }
      // Item data is not freed here; only deletion notices free it.
      case MessageKind::kDestroy:
        log.push_back("destroy");
        return true;
    }
    // Message kinds not listed are reported as unhandled.
    return false;
  }

  PixelRect minimum_, current_;
};

}  // namespace platform::ui::ui_testing
