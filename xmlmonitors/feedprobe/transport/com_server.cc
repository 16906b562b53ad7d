/*
 * Runs the plug-in as an in-process component server for HTTPTransport. A single static class
 * factory turns its reference counting into module locks, and CanUnloadNow answers from the module
 * lock count. Registration runs a registry script and keeps a RefCount value on both the
 * InprocServer32 key and the type library path key. Several plug-in copies therefore share one set
 * of entries, and only the last unregistration removes them. All registry edits happen inside
 * RegistryStore().Update callbacks.
 */
#include "feedprobe/transport/com_server.h"

#include <new>

#include "feedprobe/resources/registry_script.h"
#include "feedprobe/resources/transport_type_library.h"
#include "feedprobe/transport/http_transport.h"
#include "feedprobe/transport/monitor_transport.h"
#include "platform/com/object.h"
#include "platform/com/registry_script.h"
#include "platform/com/registry_store.h"
#include "platform/com/runtime.h"
#include "platform/os/paths.h"

namespace feedprobe {
namespace {

using platform::HRESULT;
using platform::IID;
using platform::RegistryData;

const std::string kInprocServerKey =
    "CLSID\\" + platform::GuidToString(CLSID_HTTPTransport) + "\\InprocServer32";

// The class factory of HTTPTransport; a static object that holds no module lock itself.
class TransportClassFactory final : public platform::IClassFactory {
 public:
  // Hands out the factory for IUnknown and IClassFactory, taking a reference through AddRef. Any
  // other interface, or a null out pointer, fails with the out pointer nulled or untouched.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return platform::E_POINTER;
    if (iid == platform::IID_IUnknown || iid == platform::IID_IClassFactory) {
      *object = static_cast<platform::IClassFactory*>(this);
      AddRef();
      return platform::S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  // The factory is static and is never freed. Each AddRef takes a module lock and each Release
  // drops one, so CanUnloadNow reports busy while references are out; the returned counts are
  // fixed values.
  platform::ULONG AddRef() override {
    platform::ModuleLock();
    return 2;
  }
  platform::ULONG Release() override {
    platform::ModuleUnlock();
    return 1;
  }
  HRESULT CreateInstance(platform::IUnknown* outer, const IID& iid, void** object) override {
    return CreateHttpTransport(outer, iid, object);
  }
  HRESULT LockServer(int32_t lock) override {
    if (lock) platform::ModuleLock();
    else platform::ModuleUnlock();
    return platform::S_OK;
  }
};

// Created on first use and shared by every GetClassObject call.
TransportClassFactory& Factory() {
  static TransportClassFactory factory;
  return factory;
}


// Counts one registration up or down in the key's RefCount value; the new count.
uint32_t CountRegistration(RegistryData& data, const std::string& key, bool register_copy) {
  auto value = data.GetValue(key, "RefCount");
  uint32_t count =
      value && value->type == platform::RegistryValue::Type::kDword ? value->number : 0;
  if (register_copy) {
    data.SetDword(key, "RefCount", ++count);
  } else if (count >= 2) {
    data.SetDword(key, "RefCount", --count);
  } else if (count == 1) {
    count = 0;
    data.DeleteValue(key, "RefCount");
  }
  return count;
}

// Registering runs the script with the file name filled in, then counts one more copy.
// Unregistering counts one copy out and runs the script in removal mode only once the count
// reaches 0.
HRESULT RegisterClassEntries(RegistryData& data, const std::string& file, bool register_copy) {
  std::map<std::string, std::string> replacements{{"RELATIVE_PATH", file}};
  if (register_copy) {
    HRESULT hr =
        platform::ApplyRegistryScript(data, kTransportRegistryScript, replacements, true);
    if (platform::FAILED(hr)) return hr;
  }
  // Fails when the server key is absent, whether the script did not create it or nothing is
  // registered.
  if (!data.KeyExists(kInprocServerKey)) return platform::E_FAIL;
  uint32_t count = CountRegistration(data, kInprocServerKey, register_copy);
  if (!register_copy && count == 0)
    return platform::ApplyRegistryScript(data, kTransportRegistryScript, replacements, false);
  return platform::S_OK;
}

// The registered server path is the file name alone: hosts find it in their program folder.
std::string OwnFileName() { return platform::FileNameOf(platform::ModulePath()); }

}  // namespace

void RegisterOwnClasses() { platform::RegisterOwnClass(CLSID_HTTPTransport, &GetClassObject); }

// The out pointer is nulled before the other checks, so every later failure leaves it null.
HRESULT GetClassObject(const platform::CLSID* clsid, const IID* iid, void** object) {
  if (object == nullptr) return platform::E_POINTER;
  *object = nullptr;
  if (clsid == nullptr || iid == nullptr) return platform::E_INVALIDARG;
  if (!(*clsid == CLSID_HTTPTransport)) return platform::CLASS_E_CLASSNOTAVAILABLE;
  return Factory().QueryInterface(*iid, object);
}

// S_FALSE while any module lock is held, whether from a factory reference or from LockServer.
HRESULT CanUnloadNow() {
  return platform::ModuleLockCount() == 0 ? platform::S_OK : platform::S_FALSE;
}

// Registers the class entries first and stops if that fails. The type library is then registered
// under this copy's file name and counted on its path key.
HRESULT RegisterServer() {
  std::string file = OwnFileName();
  const platform::TypeLibraryInfo& library = TransportTypeLibrary();
  return platform::RegistryStore().Update([&](RegistryData& data) -> HRESULT {
    HRESULT hr = RegisterClassEntries(data, file, true);
    if (platform::FAILED(hr)) return hr;
    platform::RegisterTypeLib(data, library, file, "");
    CountRegistration(data, platform::TypeLibraryPathKey(library), true);
    return platform::S_OK;
  });
}

// Fails at once when the type library key is missing, so unregistering with nothing registered
// changes nothing. The library count is taken down before the class entries.
HRESULT UnregisterServer() {
  std::string file = OwnFileName();
  const platform::TypeLibraryInfo& library = TransportTypeLibrary();
  return platform::RegistryStore().Update([&](RegistryData& data) -> HRESULT {
    std::string library_key = platform::TypeLibraryPathKey(library);
    if (!data.KeyExists(library_key)) return platform::E_FAIL;
    uint32_t count = CountRegistration(data, library_key, false);
    HRESULT hr = RegisterClassEntries(data, file, false);
    // While other copies remain, the type library is written again with this copy's file name; at
    // zero it is removed.
    if (count > 0) platform::RegisterTypeLib(data, library, file, "");
    else platform::UnRegisterTypeLib(data, library);
    if (platform::FAILED(hr)) return hr;
    // S_FALSE tells the caller that other registered copies still hold the entries.
    return count > 0 ? platform::S_FALSE : platform::S_OK;
  });
}

}  // namespace feedprobe
