// The dialog manager's front-end as a person uses it: the dialog is a real window (under Wine on
// a virtual X display); a second thread finds it and acts on it with window messages, and the
// test checks what the dialog procedure received and what the window shows.
#include <windows.h>
#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/ui/dialog.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/win_wide_text.h"

namespace platform::ui {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ui_testing::SetVariable;
using ui_testing::TestDialog;
using ui_testing::TestTemplate;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(20);

// Sends a message and waits for its result; a window that does not answer in time gives 0.
LRESULT Send(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, 10000, &result)) {
    ADD_FAILURE() << "window message " << message << " was not answered";
    return 0;
  }
  return static_cast<LRESULT>(result);
}

std::string TextOf(HWND window) {
  wchar_t text[256] = {};
  Send(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
  return Narrow(text);
}

bool WaitFor(const std::function<bool()>& condition) {
  for (const auto start = Clock::now(); Clock::now() - start < kPatience;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The visible dialog window of the thread, found by its class.
HWND FindDialog(DWORD thread) {
  HWND found = nullptr;
  WaitFor([&] {
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM out) {
          wchar_t name[16] = {};
          GetClassNameW(window, name, 16);
          if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
          *reinterpret_cast<HWND*>(out) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found != nullptr;
  });
  return found;
}

std::string TreeItemText(HWND tree, HTREEITEM item) {
  wchar_t text[128] = {};
  TVITEMW query{};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = text;
  query.cchTextMax = 128;
  Send(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  return Narrow(text);
}

HTREEITEM TreeNext(HWND tree, WPARAM relation, HTREEITEM item = nullptr) {
  return reinterpret_cast<HTREEITEM>(
      Send(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

std::string ListItemText(HWND list, int index) {
  wchar_t text[128] = {};
  LVITEMW query{};
  query.pszText = text;
  query.cchTextMax = 128;
  Send(list, LVM_GETITEMTEXTW, index, reinterpret_cast<LPARAM>(&query));
  return Narrow(text);
}

void SetListState(HWND list, int index, UINT state, UINT mask) {
  LVITEMW change{};
  change.state = state;
  change.stateMask = mask;
  Send(list, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&change));
}

RECT ScreenRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// Runs the dialog on this thread while drive() acts on its window from another. Whatever
// drive() leaves, the dialog is then closed (and, should its window not be found, the thread
// is asked to quit, which cancels it), so that a failing step cannot hang the test.
int RunDriven(const DialogTemplate& dialog_template, FeedprobeHostWindow* host,
              const DialogProcedure& procedure, const std::function<void(HWND)>& drive) {
  const DWORD thread = GetCurrentThreadId();
  std::thread driver([&] {
    const HWND dialog = FindDialog(thread);
    if (dialog == nullptr) {
      ADD_FAILURE() << "the dialog window did not appear";
      PostThreadMessageW(thread, WM_QUIT, 0, 0);
      return;
    }
    drive(dialog);
    const auto start = Clock::now();
    while (IsWindowVisible(dialog) && Clock::now() - start < std::chrono::seconds(2)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (IsWindowVisible(dialog)) PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  const int code = RunDialog(dialog_template, host, procedure, 0);
  driver.join();
  // A WM_QUIT that ended the dialog stays for the thread's own loop; this thread has none.
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  return code;
}

// The test dialog's procedure, which also keeps the Dialog being shown (from init to destroy)
// for the thread that drives it.
DialogProcedure Remembering(TestDialog& dialog, std::atomic<Dialog*>& shown) {
  return [inner = dialog.Procedure(), &shown](Dialog& d, Message& message) {
    if (message.kind == MessageKind::kInit) shown = &d;
    if (message.kind == MessageKind::kDestroy) shown = nullptr;
    return inner(d, message);
  };
}

class DialogManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine creates windows only with an X display (the ctest entry runs on Xvfb).
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no display to create windows on (is Xvfb installed?)";
    DestroyWindow(probe);
    SetVariable("FEEDPROBE_UI", "");
  }
};

// The log of a test dialog, without the selection of the tree's first item that the dialog
// manager makes when the tree receives the focus with nothing selected (as a tree view does
// on Windows); what follows starts from that item then instead of from none.
std::vector<std::string> WithoutFocusSelection(std::vector<std::string> log) {
  if (log.size() > 1 && log[1] == "tree-selected none->Root") {
    log.erase(log.begin() + 1);
    if (log.size() > 1 && log[1].rfind("tree-selected Root->", 0) == 0) {
      log[1] = "tree-selected none->" + log[1].substr(20);
    }
  }
  return log;
}

TEST_F(DialogManagerTest, WindowMessagesReachTheProcedureAndTheWindowShowsItsChanges) {
  TestDialog dialog;
  struct Seen {
    std::string root, first_child, second_child, caption;
    bool root_expanded = false, hidden_button_visible = true, resource_label = true;
    std::vector<std::string> list_labels;
    UINT zeta_state = 0;
    std::string description;
  } seen;
  const int code = RunDriven(TestTemplate(), nullptr, dialog.Procedure(), [&](HWND window) {
    seen.caption = TextOf(window);
    seen.resource_label = GetDlgItem(window, 77) != nullptr;
    seen.hidden_button_visible = IsWindowVisible(GetDlgItem(window, 4)) != FALSE;
    const HWND tree = GetDlgItem(window, 10);
    const HTREEITEM root = TreeNext(tree, TVGN_ROOT);
    const HTREEITEM a = TreeNext(tree, TVGN_CHILD, root);
    const HTREEITEM b = TreeNext(tree, TVGN_NEXT, a);
    seen.root = TreeItemText(tree, root);
    seen.first_child = TreeItemText(tree, a);
    seen.second_child = TreeItemText(tree, b);
    seen.root_expanded =
        (Send(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(root), TVIS_EXPANDED) &
         TVIS_EXPANDED) != 0;
    // Select B: the list gets B's counters, sorted as the toolkit sorts them.
    Send(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b));
    const HWND list = GetDlgItem(window, 11);
    for (int i = 0; i < Send(list, LVM_GETITEMCOUNT); ++i)
      seen.list_labels.push_back(ListItemText(list, i));
    // Tick zeta (the check box is state image 2), pick Mid.
    SetListState(list, 2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    seen.zeta_state = static_cast<UINT>(Send(list, LVM_GETITEMSTATE, 2, LVIS_STATEIMAGEMASK));
    SetListState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    seen.description = TextOf(GetDlgItem(window, 13));
    // Type into the name box, then click OK.
    const HWND name = GetDlgItem(window, 12);
    Send(name, WM_CHAR, 'h', 1);
    Send(name, WM_CHAR, 'i', 1);
    Send(GetDlgItem(window, IDOK), BM_CLICK);
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(seen.caption, "Terminal Test");
  EXPECT_FALSE(seen.resource_label);  // dialog 300 has no resource: made from the template
  EXPECT_FALSE(seen.hidden_button_visible);
  EXPECT_EQ(seen.root, "Root");
  EXPECT_EQ(seen.first_child, "A");
  EXPECT_EQ(seen.second_child, "B");
  EXPECT_TRUE(seen.root_expanded);
  EXPECT_THAT(seen.list_labels, ElementsAre("alpha", "Mid", "zeta"));
  EXPECT_EQ(seen.zeta_state, static_cast<UINT>(INDEXTOSTATEIMAGEMASK(2)));
  // The procedure's reaction to picking Mid is shown in the description box.
  EXPECT_EQ(seen.description, "About Mid");
  EXPECT_THAT(
      WithoutFocusSelection(dialog.log),
      ElementsAre("init 0", "tree-selected none->B", "list-changed zeta 1000->2000",
                  "list-changed Mid 1000->1003", "command 12 768", "command 12 768", "command 1 0",
                  "destroy", "tree-deleted A", "tree-deleted B", "tree-deleted Root",
                  "list-deleted alpha", "list-deleted Mid", "list-deleted zeta"));
  EXPECT_THAT(dialog.labels_at_ok, ElementsAre("alpha 1000", "Mid 1000", "zeta 2000"));
  EXPECT_EQ(dialog.name_at_ok, "hi");
  EXPECT_EQ(dialog.live_data, 0);
}

TEST_F(DialogManagerTest, TheModulesOwnDialogResourceIsPreferredToTheTemplate) {
  TestDialog dialog;
  std::string caption;
  bool own_label = false;
  std::vector<std::string> list_labels;
  const int code = RunDriven(TestTemplate(301), nullptr, dialog.Procedure(), [&](HWND window) {
    caption = TextOf(window);
    own_label = GetDlgItem(window, 77) != nullptr;
    const HWND tree = GetDlgItem(window, 10);
    const HTREEITEM b =
        TreeNext(tree, TVGN_NEXT, TreeNext(tree, TVGN_CHILD, TreeNext(tree, TVGN_ROOT)));
    Send(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b));
    const HWND list = GetDlgItem(window, 11);
    for (int i = 0; i < Send(list, LVM_GETITEMCOUNT); ++i)
      list_labels.push_back(ListItemText(list, i));
    SetListState(list, 0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    Send(GetDlgItem(window, IDOK), BM_CLICK);
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(caption, "Resource Test");
  EXPECT_TRUE(own_label);
  // The resource's list would sort descending; it shows the toolkit's order instead, so that
  // an index means the same item on both sides.
  EXPECT_THAT(list_labels, ElementsAre("alpha", "Mid", "zeta"));
  EXPECT_THAT(dialog.labels_at_ok, ElementsAre("alpha 2000", "Mid 1000", "zeta 1000"));
}

// The new state image of the last change of the item in the log ("list-changed L OLD->NEW").
std::string LastTickOf(const std::vector<std::string>& log, const std::string& label) {
  std::string state;
  for (const std::string& line : log) {
    const std::string prefix = "list-changed " + label + " ";
    if (line.rfind(prefix, 0) == 0) state = line.substr(line.find("->") + 2, 1);
  }
  return state;
}

TEST_F(DialogManagerTest, AClickOnACheckBoxTicksItAndEscCancels) {
  TestDialog dialog;
  bool on_state_icon = false;
  const int code = RunDriven(TestTemplate(), nullptr, dialog.Procedure(), [&](HWND window) {
    const HWND tree = GetDlgItem(window, 10);
    const HTREEITEM b =
        TreeNext(tree, TVGN_NEXT, TreeNext(tree, TVGN_CHILD, TreeNext(tree, TVGN_ROOT)));
    Send(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b));
    const HWND list = GetDlgItem(window, 11);
    // The check box is the state image left of the label of item 0 (alpha).
    RECT item{LVIR_BOUNDS};
    Send(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    LVHITTESTINFO hit{};
    for (hit.pt = POINT{item.left + 2, (item.top + item.bottom) / 2}; hit.pt.x < item.right;
         ++hit.pt.x) {
      Send(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if (hit.flags & LVHT_ONITEMSTATEICON) break;
    }
    on_state_icon = (hit.flags & LVHT_ONITEMSTATEICON) != 0;
    const LPARAM at = MAKELPARAM(hit.pt.x, hit.pt.y);
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(list, WM_LBUTTONUP, 0, at);
    WaitFor([&] {
      return Send(list, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
    });
    // Esc goes through the dialog manager's keyboard handling to Cancel.
    PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 1);
    WaitFor([&] { return !IsWindowVisible(window); });
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(on_state_icon);
  EXPECT_EQ(LastTickOf(dialog.log, "alpha"), "2");
  EXPECT_EQ(LastTickOf(dialog.log, "zeta"), "");
  EXPECT_THAT(dialog.log, Contains("command 2 0"));
  EXPECT_THAT(dialog.log, ::testing::Not(Contains("command 1 0")));
  EXPECT_EQ(dialog.live_data, 0);
}

TEST_F(DialogManagerTest, KeysMoveInTheTreeCollapseAndExpandItAndTickTheFocusedItem) {
  TestDialog dialog;
  std::atomic<Dialog*> shown{nullptr};
  const DialogProcedure procedure = Remembering(dialog, shown);
  bool collapsed_in_toolkit = false, collapsed_in_window = false, expanded_again = false;
  UINT mid_state = 0;
  const int code = RunDriven(TestTemplate(), nullptr, procedure, [&](HWND window) {
    const HWND tree = GetDlgItem(window, 10);
    const HTREEITEM root = TreeNext(tree, TVGN_ROOT);
    const HTREEITEM b = TreeNext(tree, TVGN_NEXT, TreeNext(tree, TVGN_CHILD, root));
    Send(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b));
    // Space on the picked counter ticks it.
    const HWND list = GetDlgItem(window, 11);
    SetListState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    Send(list, WM_KEYDOWN, VK_SPACE, 1);
    Send(list, WM_KEYUP, VK_SPACE, 1);
    mid_state = static_cast<UINT>(Send(list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK));
    // Left on B goes to its parent; Left again collapses it; Right expands it.
    Send(tree, WM_KEYDOWN, VK_LEFT, 1);
    Send(tree, WM_KEYDOWN, VK_LEFT, 1);
    const TreeView& toolkit_tree = *shown.load()->Tree(10);
    collapsed_in_toolkit = !toolkit_tree.IsExpanded(toolkit_tree.FirstRoot());
    collapsed_in_window =
        (Send(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(root), TVIS_EXPANDED) &
         TVIS_EXPANDED) == 0;
    Send(tree, WM_KEYDOWN, VK_RIGHT, 1);
    expanded_again = toolkit_tree.IsExpanded(toolkit_tree.FirstRoot());
    Send(GetDlgItem(window, IDOK), BM_CLICK);
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(mid_state, static_cast<UINT>(INDEXTOSTATEIMAGEMASK(2)));
  EXPECT_THAT(dialog.log, Contains("list-changed Mid 1003->2003"));
  EXPECT_THAT(dialog.log, Contains("tree-selected B->Root"));
  EXPECT_TRUE(collapsed_in_toolkit);
  EXPECT_TRUE(collapsed_in_window);
  EXPECT_TRUE(expanded_again);
  // Selecting the root replaced the list, so nothing was ticked when OK came.
  EXPECT_TRUE(dialog.labels_at_ok.empty());
}

TEST_F(DialogManagerTest, TheDialogIsModalToTheActiveWindowAndHelpReachesTheHost) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  SetActiveWindow(owner);
  ASSERT_EQ(GetActiveWindow(), owner);
  int help_calls = 0;
  FeedprobeHostWindow host{FEEDPROBE_HOST_WINDOW_MARKER, &help_calls,
                           [](void* context, uint32_t message, uintptr_t, intptr_t) {
                             if (message == FEEDPROBE_HELP_MESSAGE) ++*static_cast<int*>(context);
                             return intptr_t{0};
                           }};
  TestDialog dialog;
  HWND dialog_owner = nullptr;
  bool owner_enabled_meanwhile = true;
  const int code = RunDriven(TestTemplate(), &host, dialog.Procedure(), [&](HWND window) {
    dialog_owner = GetWindow(window, GW_OWNER);
    owner_enabled_meanwhile = IsWindowEnabled(owner) != FALSE;
    Send(GetDlgItem(window, 3), BM_CLICK);  // the Help button
    HELPINFO help{sizeof help, HELPINFO_WINDOW, 12, GetDlgItem(window, 12), 0, {}};
    Send(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));  // F1
    PostMessageW(window, WM_CLOSE, 0, 0);                       // the close box
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dialog_owner, owner);
  EXPECT_FALSE(owner_enabled_meanwhile);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(help_calls, 2);
  EXPECT_THAT(dialog.log, Contains("command 3 0"));
  EXPECT_THAT(dialog.log, Contains(HasSubstr("help ")));
  EXPECT_THAT(dialog.log, Contains("command 2 0"));
  DestroyWindow(owner);
}

TEST_F(DialogManagerTest, UpdateAtInitShowsTheDialogWithWhatTheProcedureSetSoFar) {
  bool shown = false;
  std::string description;
  const DialogProcedure procedure = [&](Dialog& dialog, Message& message) {
    if (message.kind != MessageKind::kInit) return false;
    dialog.SetCaption("Loading");
    dialog.SetControlText(13, "first line\nsecond line");
    dialog.Update();
    const HWND window = FindWindowW(L"#32770", L"Loading");
    shown = window != nullptr && IsWindowVisible(window);
    if (window != nullptr) description = TextOf(GetDlgItem(window, 13));
    dialog.EndDialog(5);
    return true;
  };
  EXPECT_EQ(RunDialog(TestTemplate(), nullptr, procedure, 0), 5);
  EXPECT_TRUE(shown);
  // A multi-line edit shows the lines with the line ends it wants.
  EXPECT_EQ(description, "first line\r\nsecond line");
  EXPECT_EQ(FindWindowW(L"#32770", L"Loading"), nullptr);
}

TEST_F(DialogManagerTest, SizingIsDecidedByTheProcedureAndMovesTheControls) {
  TestDialog dialog;
  RECT created{}, wider{}, narrower{}, ok_before{}, ok_after{};
  const int code = RunDriven(TestTemplate(), nullptr, dialog.Procedure(), [&](HWND window) {
    created = ScreenRect(window);
    ok_before = ScreenRect(GetDlgItem(window, IDOK));
    // Dragging the bottom right corner 150 pixels right and 30 down.
    wider = created;
    wider.right += 150;
    wider.bottom += 30;
    Send(window, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&wider));
    MoveWindow(window, wider.left, wider.top, wider.right - wider.left, wider.bottom - wider.top,
               TRUE);
    ok_after = ScreenRect(GetDlgItem(window, IDOK));
    // Below the created size the procedure keeps the created size.
    narrower = created;
    narrower.right -= 100;
    Send(window, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&narrower));
  });
  EXPECT_EQ(code, 0);
  EXPECT_NEAR(wider.right - wider.left, created.right - created.left + 150, 1);
  EXPECT_NEAR(wider.bottom - wider.top, created.bottom - created.top + 30, 1);
  // The OK button follows the corner (within the rounding of the toolkit's pixels).
  EXPECT_NEAR(ok_after.left - ok_before.left, 150, 2);
  EXPECT_NEAR(ok_after.top - ok_before.top, 30, 2);
  EXPECT_NEAR(narrower.right - narrower.left, created.right - created.left, 2);
  EXPECT_THAT(dialog.log, Contains(HasSubstr("sizing ")));
}

TEST_F(DialogManagerTest, ACloseAskedFromAnotherThreadCancelsTheDialog) {
  TestDialog dialog;
  std::atomic<Dialog*> shown{nullptr};
  const DialogProcedure procedure = Remembering(dialog, shown);
  const auto start = Clock::now();
  const int code = RunDriven(TestTemplate(), nullptr, procedure, [&](HWND window) {
    shown.load()->RequestClose();
    WaitFor([&] { return !IsWindowVisible(window); });
  });
  EXPECT_EQ(code, 0);
  EXPECT_LT(Clock::now() - start, kPatience);
  EXPECT_THAT(dialog.log, Contains("command 2 0"));
  EXPECT_EQ(dialog.live_data, 0);
}

TEST_F(DialogManagerTest, AMessageBoxShowsItsTextUntilOk) {
  std::string caption, text;
  const DWORD thread = GetCurrentThreadId();
  std::thread driver([&] {
    const HWND window = FindDialog(thread);
    if (window == nullptr) {
      PostThreadMessageW(thread, WM_QUIT, 0, 0);
      return;
    }
    caption = TextOf(window);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetDlgCtrlID(child) != IDOK) text = TextOf(child);
    }
    Send(GetDlgItem(window, IDOK), BM_CLICK);
  });
  ShowMessageBox(nullptr, "The engine is too old.", "Feedprobe");
  driver.join();
  EXPECT_EQ(caption, "Feedprobe");
  EXPECT_EQ(text, "The engine is too old.");
}

TEST(DialogManagerChoice, TheTerminalIsNoFrontEndOnWindows) {
  SetVariable("FEEDPROBE_UI", "terminal");
  TestDialog dialog;
  EXPECT_EQ(RunDialog(TestTemplate(), nullptr, dialog.Procedure(), 0), 0);
  EXPECT_TRUE(dialog.log.empty());
  SetVariable("FEEDPROBE_UI", "");
}

}  // namespace
}  // namespace platform::ui
