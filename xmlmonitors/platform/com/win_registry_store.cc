// The class registry on the system's registry (advapi32): a view of the keys below a key.
#include <vector>

#include "platform/com/registry_store.h"
#include "platform/com/win_text.h"

namespace platform {
namespace {

// One opened key, closed at the end of its scope.
class OpenedKey {
 public:
  // Opens path below parent with the given access and keeps the result code, so that the
  // destructor closes only a key that was actually opened.
  OpenedKey(HKEY parent, const std::string& path, REGSAM access) {
    error_ = RegOpenKeyExW(parent, WideFromUtf8(path).c_str(), 0, access, &key_);
  }
  ~OpenedKey() {
    if (error_ == ERROR_SUCCESS) RegCloseKey(key_);
  }
  // Copying is deleted so that one opened key is never closed twice.
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;

  bool ok() const { return error_ == ERROR_SUCCESS; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  // Has no initializer because the constructor always sets it from the open call.
  LONG error_;
};

// Both not-found codes count as absent, so deleting a key or value that is not there is not
// recorded as a failure.
bool IsMissing(LONG error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The predefined key a store path starts with, and the rest of the path.
HKEY SplitStorePath(const std::string& path, std::string* below) {
  // For example, "HKEY_CURRENT_USER\\Software\\X" gives HKEY_CURRENT_USER and below "Software\\X";
  // "HKEY_CLASSES_ROOT" alone gives an empty below; any other root gives nullptr.
  size_t end = path.find('\\');
  std::string root = path.substr(0, end);
  *below = end == std::string::npos ? "" : path.substr(end + 1);
  if (root == "HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
  if (root == "HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
  return nullptr;
}

// Serialises the changes of all processes to one store.
class StoreLock {
 public:
  explicit StoreLock(const std::string& path) {
    // Kernel object names may hold a backslash only after the namespace prefix, so every later
    // backslash becomes '/': "HKEY_CURRENT_USER\\Software" gives
    // "Local\\…-HKEY_CURRENT_USER/Software".
    std::string name = "Local\\feedprobe-registry-" + path;
    for (size_t i = name.find('\\') + 1; i < name.size(); ++i) {
      if (name[i] == '\\') name[i] = '/';
    }
    // The mutex is created unowned and then waited for; WAIT_ABANDONED still hands ownership to
    // this thread when the previous owner ended without releasing it. If creation fails, locked_
    // stays false.
    mutex_ = CreateMutexW(nullptr, FALSE, WideFromUtf8(name).c_str());
    if (mutex_ != nullptr) {
      DWORD waited = WaitForSingleObject(mutex_, INFINITE);
      locked_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
  }
  // Releases only a mutex this thread owns, but closes any handle that was created.
  ~StoreLock() {
    if (locked_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool locked() const { return locked_; }

 private:
  HANDLE mutex_ = nullptr;
  bool locked_ = false;
};

}  // namespace

// The no-op deleter leaves a predefined or null root open when the view goes away.
RegistryData::RegistryData(HKEY root) : root_(root, [](HKEY) {}) {}

RegistryData RegistryData::Owning(HKEY opened) {
  RegistryData data(nullptr);
  // The key opened by Read is closed with RegCloseKey once root_ lets go of it.
  data.root_.reset(opened, [](HKEY key) { RegCloseKey(key); });
  return data;
}

void RegistryData::Check(LONG error) {
  if (error != ERROR_SUCCESS) RecordFailure(HRESULT_FROM_WIN32(error));
}

// Only the first failure is kept: after failures A and then B, write_status_ stays A, and
// successes never clear it. Later writes still run.
void RegistryData::RecordFailure(HRESULT hr) {
  if (FAILED(hr) && SUCCEEDED(write_status_)) write_status_ = hr;
}

bool RegistryData::KeyExists(const std::string& path) const {
  // A key that exists but cannot be opened for reading counts as absent.
  return OpenedKey(root_.get(), path, KEY_READ).ok();
}

void RegistryData::CreateKey(const std::string& path) {
  HKEY key = nullptr;
  // Creates any missing keys along path or opens the existing one; the handle is only needed to
  // prove success and is closed at once.
  LONG error = RegCreateKeyExW(root_.get(), WideFromUtf8(path).c_str(), 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
  Check(error);
  if (error == ERROR_SUCCESS) RegCloseKey(key);
}

void RegistryData::DeleteKeyTree(const std::string& path) {
  // Removes the key with everything below it.
  LONG error = RegDeleteTreeW(root_.get(), WideFromUtf8(path).c_str());
  if (!IsMissing(error)) Check(error);
}

bool RegistryData::HasSubkeys(const std::string& path) const {
  OpenedKey key(root_.get(), path, KEY_READ);
  DWORD subkeys = 0;
  // Any failure to open or query counts as having no subkeys.
  return key.ok() &&
         RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
         subkeys > 0;
}

void RegistryData::SetString(const std::string& path, const std::string& name,
                             const std::string& value) {
  std::wstring text = WideFromUtf8(value);
  // The size is in bytes and counts the terminator: "ab" is stored as (2 + 1) * 2 = 6 bytes.
  SetValue(path, name, REG_SZ, text.c_str(),
           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void RegistryData::SetDword(const std::string& path, const std::string& name, uint32_t value) {
  DWORD number = value;
  SetValue(path, name, REG_DWORD, &number, sizeof number);
}

void RegistryData::SetValue(const std::string& path, const std::string& name, DWORD type,
                            const void* data, DWORD size) {
  HKEY key = nullptr;
  // The key is created when missing, so setting a value never needs a prior CreateKey; a failure
  // to create or to set is recorded once by Check.
  LONG error = RegCreateKeyExW(root_.get(), WideFromUtf8(path).c_str(), 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (error == ERROR_SUCCESS) {
    error = RegSetValueExW(key, WideFromUtf8(name).c_str(), 0, type,
                           static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  Check(error);
}

std::optional<RegistryValue> RegistryData::GetValue(const std::string& path,
                                                    const std::string& name) const {
  OpenedKey key(root_.get(), path, KEY_QUERY_VALUE);
  if (!key.ok()) return std::nullopt;
  std::wstring wide_name = WideFromUtf8(name);
  DWORD type = 0, size = 0;
  // The first query asks only for type and size; the second fills a zeroed buffer of that size. If
  // the value grows in between, the second query fails and none is returned.
  if (RegQueryValueExW(key.get(), wide_name.c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::vector<BYTE> bytes(size + sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), wide_name.c_str(), nullptr, &type, bytes.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  RegistryValue value;
  // A DWORD counts only with exactly four bytes; every other type, such as binary or multi-string
  // data, gives none.
  if (type == REG_DWORD && size == sizeof(DWORD)) {
    value.type = RegistryValue::Type::kDword;
    value.number = *reinterpret_cast<const DWORD*>(bytes.data());
  } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
    const auto* text = reinterpret_cast<const wchar_t*>(bytes.data());
    // Length in wide units: "abc" stored as 8 bytes gives 4 units, trimmed to 3.
    size_t length = size / sizeof(wchar_t);
    while (length > 0 && text[length - 1] == 0) --length;  // the stored terminator(s)
    value.text = Utf8FromWide(text, length);
  } else {
    return std::nullopt;
  }
  return value;
}

void RegistryData::DeleteValue(const std::string& path, const std::string& name) {
  LONG error =
      RegDeleteKeyValueW(root_.get(), WideFromUtf8(path).c_str(), WideFromUtf8(name).c_str());
  if (!IsMissing(error)) Check(error);
}

// The default store is the whole classes root, with nothing below it.
std::string RegistryStore::DefaultPath() { return "HKEY_CLASSES_ROOT"; }

RegistryData RegistryStore::Read() const {
  std::string below;
  HKEY root = SplitStorePath(path_, &below);
  // A path with only a root gives a view on the predefined key, never closed; an unknown root
  // gives a view on a null root.
  if (root == nullptr || below.empty()) return RegistryData(root);
  HKEY key = nullptr;
  // The key below the root is created when missing and opened with full access, so later reads and
  // writes share one owned handle.
  if (RegCreateKeyExW(root, WideFromUtf8(below).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return RegistryData(nullptr);
  return RegistryData::Owning(key);
}

HRESULT RegistryStore::Update(const std::function<HRESULT(RegistryData&)>& change) const {
  // The lock is held across reading, the change and its writes, and is released on return. Without
  // it, change is never called.
  StoreLock lock(path_);
  if (!lock.locked()) return REGDB_E_WRITEREGDB;
  RegistryData data = Read();
  HRESULT hr = change(data);
  // The change's own failure wins; otherwise any recorded write failure becomes
  // REGDB_E_WRITEREGDB, else the change's result, such as S_FALSE, passes through.
  if (FAILED(hr)) return hr;
  return FAILED(data.WriteStatus()) ? REGDB_E_WRITEREGDB : hr;
}

}  // namespace platform
