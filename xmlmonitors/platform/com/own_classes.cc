/*
 * Keeps a process-wide table from class identifier to DllGetClassObject entry, guarded by one
 * mutex; registering a class again replaces its entry.
 */
#include "platform/com/own_classes.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    // Fixed-width upper-case text is equal exactly when the identifiers are, so this order lets
    // the map key on GUIDs.
    return GuidToString(a) < GuidToString(b);
  }
};

struct OwnClasses {
  std::mutex mutex;
  std::map<CLSID, GetClassObjectFunction, GuidLess> entries;
};

OwnClasses& Classes() {
  static OwnClasses classes;
  return classes;
}

}  // namespace

void RegisterOwnClass(const CLSID& clsid, GetClassObjectFunction get_class_object) {
  OwnClasses& classes = Classes();
  std::lock_guard<std::mutex> lock(classes.mutex);
  classes.entries[clsid] = get_class_object;
}

GetClassObjectFunction FindOwnClass(const CLSID& clsid) {
  OwnClasses& classes = Classes();
  std::lock_guard<std::mutex> lock(classes.mutex);
  auto found = classes.entries.find(clsid);
  return found != classes.entries.end() ? found->second : nullptr;
}

}  // namespace platform
