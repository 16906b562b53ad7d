// The XML engine on MSXML: what only the Windows engine has to get right.
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/xml/dom.h"

namespace platform::xml {
namespace {

TEST(WinXmlEngine, ThreadsWithoutComGetItAndOthersKeepTheirs) {
  // A thread of the host that never initialised COM.
  bool loaded = false;
  std::thread([&] {
    XmlDocument document;
    loaded = document.LoadXml("<a><b/></a>") && document.DocumentElement().SelectSingleNode("b");
  }).join();
  EXPECT_TRUE(loaded);

  // A thread in a single-threaded apartment keeps it.
  HRESULT still_single = E_FAIL;
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    XmlDocument document;
    loaded = document.LoadXml("<a/>");
    still_single = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoUninitialize();
    CoUninitialize();
  }).join();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(still_single, S_FALSE) << "the engine must not change the thread's apartment";
}

}  // namespace
}  // namespace platform::xml
