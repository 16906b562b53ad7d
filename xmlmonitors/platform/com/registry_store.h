// The class registry (the keys below HKEY_CLASSES_ROOT) kept in one file: FEEDPROBE_REGISTRY,
// or feedprobe/registry under $XDG_DATA_HOME (default ~/.local/share). Changes run under a
// lock held across processes and are written atomically (temporary file, then rename), so the
// file is always complete: the old content or the new.
//
// On Windows the class registry is the system's: RegistryData is a view of the keys below a
// registry key, HKEY_CLASSES_ROOT by default, and reads and writes go straight to it. Changes
// are serialised across processes by a named mutex but are not atomic: a change that fails
// half-way leaves what it wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/com/hresult.h"

#ifdef _WIN32
#include <memory>
#include <type_traits>
#endif

namespace platform {

struct RegistryValue {
  enum class Type { kString, kDword } type = Type::kString;
  std::string text;
  uint32_t number = 0;
};

// The keys of the store; key paths are "A\B\C", names compare without regard to letter case.
// The value name "" is the key's default value.
class RegistryData {
 public:
#ifdef _WIN32
  // A view of the keys below root, which must stay open while the view is used.
  explicit RegistryData(HKEY root = HKEY_CLASSES_ROOT);
  // Takes over an opened key and closes it with the last copy of the view.
  static RegistryData Owning(HKEY opened);
  // S_OK, or what the first change that could not be written failed with.
  HRESULT WriteStatus() const { return write_status_; }
  // Records the failure of a change made beside this view (type library registration).
  void RecordFailure(HRESULT hr);
#endif
  bool KeyExists(const std::string& path) const;
  // Creates the key and its parents.
  void CreateKey(const std::string& path);
  // Deletes the key with all keys below it.
  void DeleteKeyTree(const std::string& path);
  bool HasSubkeys(const std::string& path) const;
  void SetString(const std::string& path, const std::string& name, const std::string& value);
  void SetDword(const std::string& path, const std::string& name, uint32_t value);
  std::optional<RegistryValue> GetValue(const std::string& path, const std::string& name) const;
  void DeleteValue(const std::string& path, const std::string& name);

#ifdef _WIN32
 private:
  void Check(LONG error);
  // Creates the key when it is missing.
  void SetValue(const std::string& path, const std::string& name, DWORD type, const void* data,
                DWORD size);

  std::shared_ptr<std::remove_pointer_t<HKEY>> root_;
  HRESULT write_status_ = S_OK;
#else
  std::string Serialize() const;
  static RegistryData Parse(const std::string& text);

 private:
  struct Key {
    std::string path;  // as first written
    std::map<std::string, std::pair<std::string, RegistryValue>> values;  // lower-case name
  };
  std::map<std::string, Key> keys_;  // by lower-case path
#endif
};

// On Windows the path names a registry key: HKEY_CLASSES_ROOT (the default), or a key below
// HKEY_CURRENT_USER, written "HKEY_CURRENT_USER\Software\<key>".
class RegistryStore {
 public:
  explicit RegistryStore(std::string path = DefaultPath()) : path_(std::move(path)) {}
  static std::string DefaultPath();

  // Reads the store (empty when the file does not exist).
  RegistryData Read() const;
  // Runs the change on the current content under the lock and writes the result when the
  // change succeeds; the change's result, or REGDB_E_WRITEREGDB when writing fails. (On
  // Windows the change writes as it goes; a write that fails gives REGDB_E_WRITEREGDB.)
  HRESULT Update(const std::function<HRESULT(RegistryData&)>& change) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace platform
