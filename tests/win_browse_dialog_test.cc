// The browse dialog of feedprobe.dll as a Windows host shows it: a real dialog window with a
// tree view and a list view with check boxes, driven here with window messages from a second
// thread. Needs a display (Xvfb under Wine).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/monitor_fixture.h"

namespace {

using testing_support::kHeapId;
using testing_support::MonitorFixture;

constexpr int kTreeId = 1000;  // the browse dialog's controls
constexpr int kListId = 1002;

LRESULT Send(HWND window, UINT message, WPARAM w = 0, LPARAM l = 0) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, message, w, l, SMTO_NORMAL, 10000, &result);
  return static_cast<LRESULT>(result);
}

bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The visible dialog window of the thread.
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

std::wstring ListItemText(HWND list, int index) {
  wchar_t text[256] = {};
  LVITEMW query{};
  query.pszText = text;
  query.cchTextMax = 256;
  Send(list, LVM_GETITEMTEXTW, index, reinterpret_cast<LPARAM>(&query));
  return text;
}

bool HaveDisplay() {
  // Wine creates windows only with an X display (the ctest entry runs on Xvfb).
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

TEST(WindowsBrowseDialog, ACounterTickedInTheListViewIsChosen) {
  if (!HaveDisplay()) GTEST_SKIP() << "no display to create windows on (is Xvfb installed?)";
  MonitorFixture fixture;
  fixture.ServeSample();
  ASSERT_EQ(fixture.Start(), 0);
  testing_support::ScopedEnv front_end("FEEDPROBE_UI", "");  // the Windows dialogs

  const DWORD thread = GetCurrentThreadId();
  std::wstring seen_counter;
  std::thread driver([&] {
    HWND dialog = FindDialog(thread);
    if (dialog == nullptr) {
      PostThreadMessageW(thread, WM_QUIT, 0, 0);  // cancels the dialog, so the test ends
      return;
    }
    HWND tree = GetDlgItem(dialog, kTreeId);
    HWND list = GetDlgItem(dialog, kListId);
    // The component below the root: its counters fill the list.
    auto root = reinterpret_cast<HTREEITEM>(Send(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    auto component = reinterpret_cast<HTREEITEM>(
        Send(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
    Send(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(component));
    int heap = -1;
    WaitFor([&] {
      int count = static_cast<int>(Send(list, LVM_GETITEMCOUNT));
      for (int i = 0; i < count; ++i) {
        if (ListItemText(list, i).find(L"Heap") != std::wstring::npos) heap = i;
      }
      return heap >= 0;
    });
    if (heap >= 0) {
      seen_counter = ListItemText(list, heap);
      LVITEMW tick{};
      tick.stateMask = LVIS_STATEIMAGEMASK;
      tick.state = INDEXTOSTATEIMAGEMASK(2);  // checked
      Send(list, LVM_SETITEMSTATE, heap, reinterpret_cast<LPARAM>(&tick));
    }
    Send(GetDlgItem(dialog, IDOK), BM_CLICK);
  });

  BrowsedMeasurement* measurements = nullptr;
  int32_t count = -1;
  char text[1024] = {};
  int32_t result = fixture.plugin().Get<decltype(::BrowseMonitorExBiggerDesc)>(
      "BrowseMonitorExBiggerDesc")(nullptr, fixture.host().c_str(), &measurements, &count, text,
                                   sizeof text);
  driver.join();

  ASSERT_EQ(result, 0) << text;
  EXPECT_NE(seen_counter.find(L"Heap"), std::wstring::npos);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(measurements[0].identifier), kHeapId);
  EXPECT_EQ(std::string(measurements[0].display_path), "/JVM/Heap");
  std::free(measurements);
}

}  // namespace
