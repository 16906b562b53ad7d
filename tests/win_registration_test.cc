// Registration of plug-in copies in the system's registry, the way Windows installations do it:
// regsvr32 loads a copy and calls DllRegisterServer, regsvr32 /u DllUnregisterServer. Every
// registered copy counts once; the last one out removes the entries. Under Wine the keys live in
// the test prefix's registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/program_folder.h"

namespace {

const char kClassKey[] = "CLSID\\{CCC1D3D4-8E57-11D4-9E8D-006008CB5184}";
const char kServerKey[] = "CLSID\\{CCC1D3D4-8E57-11D4-9E8D-006008CB5184}\\InprocServer32";
const char kTypeLibraryKey[] = "TypeLib\\{776D33B3-888B-11D4-9E8B-006008CB5184}";

// Runs regsvr32 silently on a file of the folder, from that folder (the registration names the
// file without its folder, as the host finds it in its program folder); its exit code, or -1
// when it could not run or hung.
int RegisterServer(const std::string& folder, const std::string& file, bool unregister) {
  std::string command = std::string("regsvr32.exe /s ") + (unregister ? "/u " : "") + file;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &process)) {
    return -1;
  }
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

bool KeyExists(const char* key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

std::optional<std::string> StringValue(const char* key, const char* name) {
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_CLASSES_ROOT, key, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::string(value);
}

std::optional<DWORD> RefCount(const char* key) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_CLASSES_ROOT, key, "RefCount", RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

TEST(WindowsRegistration, Regsvr32CountsCopiesAndTheLastOneOutRemovesTheEntries) {
  testing_support::ProgramFolder folder;
  const std::string staged = std::string(FEEDPROBE_STAGE_DIR) + "/bin/feedprobe.dll";
  const std::string alpha = folder.bin() + "alpha.dll", beta = folder.bin() + "beta.dll";
  testing_support::CopyFileBytes(staged, alpha);
  testing_support::CopyFileBytes(staged, beta);
  ASSERT_FALSE(KeyExists(kClassKey)) << "a registration of an earlier run is left in the registry";

  ASSERT_EQ(RegisterServer(folder.bin(), "alpha.dll", false), 0);
  ASSERT_EQ(RegisterServer(folder.bin(), "beta.dll", false), 0);
  EXPECT_EQ(StringValue(kServerKey, ""), "beta.dll");
  EXPECT_EQ(StringValue(kServerKey, "ThreadingModel"), "Apartment");
  EXPECT_EQ(StringValue("Tolvane.VIDI4RAZUzovevi\\CurVer", ""), "Tolvane.VIDI4RAZUzovevi.702");
  EXPECT_EQ(RefCount(kServerKey), 2u);
  EXPECT_TRUE(KeyExists(kTypeLibraryKey));

  EXPECT_EQ(RegisterServer(folder.bin(), "alpha.dll", true), 0);
  EXPECT_EQ(RefCount(kServerKey), 1u);
  EXPECT_TRUE(KeyExists(kClassKey));

  EXPECT_EQ(RegisterServer(folder.bin(), "beta.dll", true), 0);
  EXPECT_FALSE(KeyExists(kClassKey));
  EXPECT_FALSE(KeyExists("Tolvane.VIDI4RAZUzovevi.702"));
  EXPECT_FALSE(KeyExists(kTypeLibraryKey));
  EXPECT_TRUE(KeyExists("CLSID"));
  // Nothing left to unregister: regsvr32 reports the failure.
  EXPECT_NE(RegisterServer(folder.bin(), "beta.dll", true), 0);
}

}  // namespace
