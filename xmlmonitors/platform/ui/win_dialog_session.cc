// The dialog manager's front-end. Each dialog is a real window, made from the plug-in's own
// dialog resource of the template's id when the module has one, else from the template itself.
// The toolkit's Dialog stays what the procedure works with: after every user action the window
// is brought in line with it (texts, visibility, positions, tree and list items, ticks), and
// what the user does in the window (buttons, typing, tree selection and expansion, list
// selection and ticks, help, sizing, Esc and the close box) reaches the Dialog as the same user
// actions the other front-ends perform. Changes the session makes itself are not reported back.
#include <windows.h>
#include <commctrl.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/os/debug_output.h"
#include "platform/ui/dialog.h"
#include "platform/ui/front_end.h"
#include "platform/ui/win_dialog_resource.h"
#include "platform/ui/win_wide_text.h"

namespace platform::ui {

namespace {

// How often a close asked from another thread is looked for while the user does nothing.
constexpr DWORD kCloseCheckMs = 250;

bool CommonControlsReady() {
  static const bool ready = [] {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
    return InitCommonControlsEx(&classes) != FALSE;
  }();
  return ready;
}

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A multi-line edit wants "\r\n" between lines; the toolkit's texts use "\n".
std::string ToControlLines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string FromControlLines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// What the window shows of one control, as last brought in line with the toolkit.
struct ControlMirror {
  struct TreeEntry {
    HTREEITEM handle = nullptr;
    TreeItem parent = kNoTreeItem;
    std::string text;
    bool expanded = false;
  };
  struct ListEntry {
    std::string label;
    void* data = nullptr;
    bool operator==(const ListEntry&) const = default;
  };

  Control* control = nullptr;
  HWND window = nullptr;
  std::string text;
  PixelRect rect;
  std::map<TreeItem, TreeEntry> tree_items;
  std::vector<ListEntry> list_items;
  uint32_t list_extended_styles = 0;
  int column_width = 0;
};

class DialogManagerSession : public FrontEndSession {
 public:
  DialogManagerSession() = default;
  ~DialogManagerSession() override {
    if (window_ == nullptr) return;
    EndModal();
    // The Dialog is gone by now: the window's last messages must not reach it.
    SetWindowLongPtrW(window_, DWLP_USER, 0);
    DestroyWindow(window_);
  }
  DialogManagerSession(const DialogManagerSession&) = delete;
  DialogManagerSession& operator=(const DialogManagerSession&) = delete;

  // Creates the hidden window over the calling thread's active window; false when it cannot.
  bool Create(const DialogTemplate& dialog_template) {
    if (!CommonControlsReady()) return false;
    owner_ = GetActiveWindow();
    const HMODULE module = ModuleOfThisCode();
    const DLGTEMPLATE* resource = FindDialogResource(module, dialog_template.id);
    std::vector<uint32_t> built;
    if (resource == nullptr) {
      built = BuildDialogTemplate(dialog_template);
      resource = reinterpret_cast<const DLGTEMPLATE*>(built.data());
    }
    window_ = CreateDialogIndirectParamW(module, resource, owner_, &DialogManagerSession::Procedure,
                                         reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) {
      platform::DebugOutput("feedprobe ui: dialog " + std::to_string(dialog_template.id) +
                            " cannot be created (error " + std::to_string(GetLastError()) +
                            "); it is not shown\n");
      return false;
    }
    // The window shows the template as it is: nothing to bring in line before the first change.
    ShowWindow(window_, SW_HIDE);
    RECT units{0, 0, 4, 8};
    MapDialogRect(window_, &units);
    scale_x_ = units.right / static_cast<double>(kCharWidth);
    scale_y_ = units.bottom / static_cast<double>(kCharHeight);
    caption_ = dialog_template.caption;
    return true;
  }

  void Attach(Dialog& dialog) override {
    dialog_ = &dialog;
    RECT window{};
    GetWindowRect(window_, &window);
    dialog.SetWindowRect(ToToolkit(window));
    FindControlWindows(dialog);
  }

  void Update(Dialog& dialog) override {
    Synchronise(dialog);
    BeginModal();
    UpdateWindow(window_);
  }

  void Run(Dialog& dialog) override {
    Synchronise(dialog);
    BeginModal();
    while (!dialog.ended()) {
      if (dialog.close_requested()) {
        dialog.Abandon();
        break;
      }
      MsgWaitForMultipleObjectsEx(0, nullptr, kCloseCheckMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      MSG message;
      while (!dialog.ended() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          // The thread is asked to quit: the dialog ends as cancelled, and the request stays
          // for the host's own loop.
          PostQuitMessage(static_cast<int>(message.wParam));
          dialog.Abandon();
          break;
        }
        if (!IsDialogMessageW(window_, &message)) {
          TranslateMessage(&message);
          DispatchMessageW(&message);
        }
      }
    }
    EndModal();
  }

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(window, DWLP_USER, lparam);
      return TRUE;
    }
    auto* session = reinterpret_cast<DialogManagerSession*>(GetWindowLongPtrW(window, DWLP_USER));
    // Once the dialog has ended, what the user still does (a click or a close already queued)
    // no longer reaches it.
    if (session == nullptr || session->dialog_ == nullptr || session->dialog_->ended()) {
      return FALSE;
    }
    return session->Handle(*session->dialog_, message, wparam, lparam);
  }

  INT_PTR Handle(Dialog& dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_COMMAND:
        if (syncing_ == 0)
          OnCommand(dialog, LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
        return TRUE;
      case WM_NOTIFY:
        if (syncing_ == 0) OnNotify(dialog, *reinterpret_cast<const NMHDR*>(lparam));
        return FALSE;
      case WM_HELP: {
        const HWND focus = GetFocus();
        const int focused = focus != nullptr && IsChild(window_, focus) ? GetDlgCtrlID(focus) : 0;
        dialog.RequestHelp(focused);
        Synchronise(dialog);
        return TRUE;
      }
      case WM_CLOSE:
        dialog.Cancel();
        Synchronise(dialog);
        return TRUE;
      case WM_SIZING:
        if (dialog.resizable()) OnSizing(dialog, *reinterpret_cast<RECT*>(lparam));
        return TRUE;
      case WM_WINDOWPOSCHANGED: {
        RECT window{};
        GetWindowRect(window_, &window);
        dialog.SetWindowRect(ToToolkit(window));
        return FALSE;
      }
      default:
        return FALSE;
    }
  }

  void OnCommand(Dialog& dialog, int id, int code, HWND from) {
    if (id == IDCANCEL && code == BN_CLICKED) {
      // The Cancel button, Esc.
      dialog.Cancel();
    } else if (code == BN_CLICKED && from == nullptr) {
      // Enter without a button of the default id.
      dialog.PressDefault();
    } else if (code == BN_CLICKED) {
      dialog.PressButton(id);
    } else if (code == EN_CHANGE) {
      ControlMirror* mirror = MirrorOf(from);
      if (mirror == nullptr) return;
      mirror->text = FromControlLines(Narrow(WindowText(from)));
      dialog.TypeText(id, mirror->text);
    }
    Synchronise(dialog);
  }

  void OnNotify(Dialog& dialog, const NMHDR& header) {
    ControlMirror* mirror = MirrorOf(header.hwndFrom);
    if (mirror == nullptr) return;
    if (auto* tree = dynamic_cast<TreeView*>(mirror->control)) {
      // The A and W forms carry the item where this reads it.
      const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
      if (header.code == TVN_SELCHANGEDW || header.code == TVN_SELCHANGEDA) {
        tree->Select(static_cast<TreeItem>(change.itemNew.lParam));
      } else if (header.code == TVN_ITEMEXPANDEDW || header.code == TVN_ITEMEXPANDEDA) {
        const auto item = static_cast<TreeItem>(change.itemNew.lParam);
        const bool expanded = (change.action & TVE_EXPAND) != 0;
        auto entry = mirror->tree_items.find(item);
        if (entry != mirror->tree_items.end()) entry->second.expanded = expanded;
        tree->Expand(item, expanded);
      } else {
        return;
      }
    } else if (auto* list = dynamic_cast<ListView*>(mirror->control)) {
      if (header.code != LVN_ITEMCHANGED) return;
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      if ((change.uChanged & LVIF_STATE) == 0) return;
      const uint32_t mask =
          (change.uOldState ^ change.uNewState) & (kItemFocused | kItemSelected | kStateImageMask);
      if (mask == 0) return;
      // Item -1: the change applies to every item.
      const int first = change.iItem < 0 ? 0 : change.iItem;
      const int last = change.iItem < 0 ? list->ItemCount() - 1 : change.iItem;
      for (int index = first; index <= last; ++index)
        list->SetItemState(index, change.uNewState, mask);
    } else {
      return;
    }
    Synchronise(dialog);
  }

  // The proposal and what the procedure made of it are in screen pixels; the toolkit's in its
  // own pixels (6 × 13 per 4 × 8 dialog units).
  void OnSizing(Dialog& dialog, RECT& proposed) {
    dialog.ProposeSize(ToToolkit(proposed));
    proposed = ToScreen(dialog.WindowRect());
    Synchronise(dialog);
  }

  // --- From the toolkit to the window ---

  void BeginModal() {
    if (modal_) return;
    modal_ = true;
    owner_disabled_ = owner_ != nullptr && IsWindowEnabled(owner_);
    if (owner_disabled_) EnableWindow(owner_, FALSE);
    ShowWindow(window_, SW_SHOW);
  }

  void EndModal() {
    if (!modal_) return;
    modal_ = false;
    // The owner is enabled before the dialog hides, so that it becomes active again.
    if (owner_disabled_) EnableWindow(owner_, TRUE);
    owner_disabled_ = false;
    ShowWindow(window_, SW_HIDE);
  }

  // The window of each control: by id, and the controls nobody addresses by their order.
  void FindControlWindows(Dialog& dialog) {
    std::vector<HWND> unaddressed;
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetDlgCtrlID(child) == kUnaddressedId) unaddressed.push_back(child);
    }
    std::size_t next_unaddressed = 0;
    for (const auto& control : dialog.controls()) {
      ControlMirror mirror;
      mirror.control = control.get();
      if (control->id() == kUnaddressedId) {
        if (next_unaddressed < unaddressed.size()) mirror.window = unaddressed[next_unaddressed++];
      } else {
        mirror.window = GetDlgItem(window_, control->id());
      }
      // What the window was made with; an edit's text is set at the first synchronisation.
      if (control->kind() != ControlKind::kEdit) mirror.text = control->text();
      mirror.rect = control->rect();
      if (control->kind() == ControlKind::kListView && mirror.window != nullptr)
        PrepareList(mirror);
      mirrors_.push_back(std::move(mirror));
    }
  }

  // A resource may ask the list to sort itself; the toolkit's list keeps the order instead.
  // One column as wide as the list, until the procedure sets its width.
  void PrepareList(ControlMirror& mirror) {
    const LONG_PTR style = GetWindowLongPtrW(mirror.window, GWL_STYLE);
    SetWindowLongPtrW(mirror.window, GWL_STYLE, style & ~(LVS_SORTASCENDING | LVS_SORTDESCENDING));
    RECT client{};
    GetClientRect(mirror.window, &client);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = client.right;
    SendMessageW(mirror.window, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  }

  ControlMirror* MirrorOf(HWND window) {
    for (ControlMirror& mirror : mirrors_) {
      if (mirror.window == window && window != nullptr) return &mirror;
    }
    return nullptr;
  }

  void Synchronise(Dialog& dialog) {
    ++syncing_;
    if (dialog.caption() != caption_) {
      caption_ = dialog.caption();
      SetWindowTextW(window_, Widen(caption_).c_str());
    }
    for (ControlMirror& mirror : mirrors_) {
      if (mirror.window == nullptr) continue;
      const Control& control = *mirror.control;
      if (auto* tree = dynamic_cast<TreeView*>(mirror.control)) {
        SynchroniseTree(*tree, mirror);
      } else if (auto* list = dynamic_cast<ListView*>(mirror.control)) {
        SynchroniseList(*list, mirror);
      } else if (control.text() != mirror.text) {
        mirror.text = control.text();
        const bool edit = control.kind() == ControlKind::kEdit;
        SetWindowTextW(mirror.window,
                       Widen(edit ? ToControlLines(mirror.text) : mirror.text).c_str());
      }
      if (control.rect() != mirror.rect) {
        mirror.rect = control.rect();
        const RECT screen = ToScreen(mirror.rect);
        MoveWindow(mirror.window, screen.left, screen.top, screen.right - screen.left,
                   screen.bottom - screen.top, TRUE);
      }
      if (control.enabled() != (IsWindowEnabled(mirror.window) != FALSE)) {
        EnableWindow(mirror.window, control.enabled());
      }
      const bool shown = (GetWindowLongPtrW(mirror.window, GWL_STYLE) & WS_VISIBLE) != 0;
      if (control.visible() != shown)
        ShowWindow(mirror.window, control.visible() ? SW_SHOW : SW_HIDE);
    }
    --syncing_;
  }

  void SynchroniseTree(const TreeView& tree, ControlMirror& mirror) {
    const HWND window = mirror.window;
    // Items gone from the toolkit's tree; an item whose parent goes too went with it.
    std::vector<TreeItem> gone;
    for (const auto& [item, entry] : mirror.tree_items) {
      if (!tree.Exists(item)) gone.push_back(item);
    }
    for (TreeItem item : gone) {
      const TreeItem parent = mirror.tree_items[item].parent;
      if (parent == kNoTreeItem || tree.Exists(parent)) {
        SendMessageW(window, TVM_DELETEITEM, 0,
                     reinterpret_cast<LPARAM>(mirror.tree_items[item].handle));
      }
    }
    for (TreeItem item : gone) mirror.tree_items.erase(item);
    // New items in the toolkit's order, each after its previous sibling; changed texts.
    AddTreeLevel(tree, mirror, kNoTreeItem, tree.RootItems());
    // Expansion once every child is in, then the selection.
    for (auto& [item, entry] : mirror.tree_items) {
      const bool expanded = tree.IsExpanded(item) && !tree.Children(item).empty();
      if (expanded == entry.expanded) continue;
      entry.expanded = expanded;
      SendMessageW(window, TVM_EXPAND, expanded ? TVE_EXPAND : TVE_COLLAPSE,
                   reinterpret_cast<LPARAM>(entry.handle));
    }
    const auto selected =
        reinterpret_cast<HTREEITEM>(SendMessageW(window, TVM_GETNEXTITEM, TVGN_CARET, 0));
    const auto wanted = mirror.tree_items.find(tree.Selection());
    const HTREEITEM wanted_handle =
        wanted == mirror.tree_items.end() ? nullptr : wanted->second.handle;
    if (selected != wanted_handle) {
      SendMessageW(window, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(wanted_handle));
    }
  }

  void AddTreeLevel(const TreeView& tree, ControlMirror& mirror, TreeItem parent,
                    const std::vector<TreeItem>& items) {
    HTREEITEM previous = TVI_FIRST;
    for (TreeItem item : items) {
      auto found = mirror.tree_items.find(item);
      std::wstring text = Widen(tree.ItemText(item));
      if (found == mirror.tree_items.end()) {
        TVINSERTSTRUCTW insert{};
        insert.hParent = parent == kNoTreeItem ? TVI_ROOT : mirror.tree_items[parent].handle;
        insert.hInsertAfter = previous;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        insert.item.pszText = text.data();
        insert.item.lParam = static_cast<LPARAM>(item);
        ControlMirror::TreeEntry entry;
        entry.handle = reinterpret_cast<HTREEITEM>(
            SendMessageW(mirror.window, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
        entry.parent = parent;
        entry.text = tree.ItemText(item);
        found = mirror.tree_items.emplace(item, entry).first;
      } else if (found->second.text != tree.ItemText(item)) {
        found->second.text = tree.ItemText(item);
        TVITEMW change{};
        change.mask = TVIF_TEXT;
        change.hItem = found->second.handle;
        change.pszText = text.data();
        SendMessageW(mirror.window, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change));
      }
      previous = found->second.handle;
      AddTreeLevel(tree, mirror, item, tree.Children(item));
    }
  }

  void SynchroniseList(const ListView& list, ControlMirror& mirror) {
    const HWND window = mirror.window;
    if (list.ExtendedStyle() != mirror.list_extended_styles) {
      mirror.list_extended_styles = list.ExtendedStyle();
      SendMessageW(window, LVM_SETEXTENDEDLISTVIEWSTYLE, list.ExtendedStyle(),
                   list.ExtendedStyle());
    }
    if (list.ColumnWidth() > 0 && list.ColumnWidth() != mirror.column_width) {
      mirror.column_width = list.ColumnWidth();
      SendMessageW(window, LVM_SETCOLUMNWIDTH, 0, std::lround(list.ColumnWidth() * scale_x_));
    }
    std::vector<ControlMirror::ListEntry> items;
    for (int i = 0; i < list.ItemCount(); ++i)
      items.push_back({list.ItemText(i), list.ItemData(i)});
    if (items != mirror.list_items) {
      SendMessageW(window, LVM_DELETEALLITEMS, 0, 0);
      for (int i = 0; i < list.ItemCount(); ++i) {
        std::wstring label = Widen(items[static_cast<std::size_t>(i)].label);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = label.data();
        SendMessageW(window, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      }
      mirror.list_items = std::move(items);
    }
    constexpr uint32_t kMask = kItemFocused | kItemSelected | kStateImageMask;
    for (int i = 0; i < list.ItemCount(); ++i) {
      const uint32_t state = list.ItemState(i, kMask);
      if (static_cast<uint32_t>(SendMessageW(window, LVM_GETITEMSTATE, i, kMask)) == state)
        continue;
      LVITEMW item{};
      item.state = state;
      item.stateMask = kMask;
      SendMessageW(window, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
    }
  }

  // --- Coordinates ---

  PixelRect ToToolkit(const RECT& rect) const {
    return PixelRect{static_cast<int>(std::lround(rect.left / scale_x_)),
                     static_cast<int>(std::lround(rect.top / scale_y_)),
                     static_cast<int>(std::lround(rect.right / scale_x_)),
                     static_cast<int>(std::lround(rect.bottom / scale_y_))};
  }

  RECT ToScreen(const PixelRect& rect) const {
    return RECT{std::lround(rect.left * scale_x_), std::lround(rect.top * scale_y_),
                std::lround(rect.right * scale_x_), std::lround(rect.bottom * scale_y_)};
  }

  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  Dialog* dialog_ = nullptr;
  std::string caption_;
  std::vector<ControlMirror> mirrors_;
  double scale_x_ = 1.0;
  double scale_y_ = 1.0;
  int syncing_ = 0;  // above 0 while the session changes the window itself
  bool modal_ = false;
  bool owner_disabled_ = false;
};

}  // namespace

std::unique_ptr<FrontEndSession> OpenDialogManagerSession(const DialogTemplate& dialog_template) {
  auto session = std::make_unique<DialogManagerSession>();
  if (!session->Create(dialog_template)) return nullptr;
  return session;
}

}  // namespace platform::ui
