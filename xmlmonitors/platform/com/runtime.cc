/*
 * Implements apartment bookkeeping and class lookup. CoGetClassObject tries the module's own
 * classes and then the library named in the class registry, which FromRegisteredLibrary loads and
 * keeps loaded; CoCreateInstance asks the class factory it returns for the object.
 */
#include "platform/com/runtime.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/own_classes.h"
#include "platform/com/registry_store.h"
#include "platform/os/dynamic_library.h"
#include "platform/support/thread_pointer.h"

namespace platform {
namespace {

// How often the calling thread entered its apartment, kept as the slot's pointer value.
ThreadPointer<void>& ApartmentDepthSlot() {
  static ThreadPointer<void> depth;
  return depth;
}

// The depth is the slot's pointer value itself, cast to and from intptr_t, so each thread's count
// needs no allocation.
intptr_t ApartmentDepth() { return reinterpret_cast<intptr_t>(ApartmentDepthSlot().Get()); }
void SetApartmentDepth(intptr_t depth) {
  ApartmentDepthSlot().Set(reinterpret_cast<void*>(depth));
}

// Component libraries stay loaded until the process ends: their objects may outlive any
// bookkeeping here.
struct LoadedLibraries {
  std::mutex mutex;
  std::vector<std::unique_ptr<DynamicLibrary>> libraries;
};

LoadedLibraries& Loaded() {
  static LoadedLibraries loaded;
  return loaded;
}

HRESULT FromRegisteredLibrary(const CLSID& clsid, const IID& iid, void** object) {
  // The registry is read again on each lookup, so a class registered while the process runs is
  // found; the key's default value must be a non-empty string.
  RegistryData registry = RegistryStore().Read();
  auto server = registry.GetValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "");
  if (!server || server->type != RegistryValue::Type::kString || server->text.empty())
    return REGDB_E_CLASSNOTREG;
  auto library = std::make_unique<DynamicLibrary>();
  if (!library->Open(server->text)) return CO_E_DLLNOTFOUND;
  auto entry = reinterpret_cast<GetClassObjectFunction>(library->Symbol("DllGetClassObject"));
  if (entry == nullptr) return CO_E_ERRORINDLL;
  // The library is kept only once DllGetClassObject has run, whatever it returned; after the
  // earlier failures it is destroyed at return.
  HRESULT hr = entry(&clsid, &iid, object);
  LoadedLibraries& loaded = Loaded();
  std::lock_guard<std::mutex> lock(loaded.mutex);
  loaded.libraries.push_back(std::move(library));
  return hr;
}

}  // namespace

HRESULT CoInitializeEx(void*, uint32_t) {
  intptr_t depth = ApartmentDepth();
  SetApartmentDepth(depth + 1);
  return depth == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // The count never goes below zero, so a call without a matching CoInitializeEx is ignored.
  if (intptr_t depth = ApartmentDepth(); depth > 0) SetApartmentDepth(depth - 1);
}

HRESULT CoGetClassObject(const CLSID& clsid, uint32_t context, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Only in-process contexts are served here; a context that asks only for a local or remote
  // server gets REGDB_E_CLASSNOTREG.
  if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) return REGDB_E_CLASSNOTREG;
  if (GetClassObjectFunction own = FindOwnClass(clsid)) return own(&clsid, &iid, object);
  return FromRegisteredLibrary(clsid, iid, object);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid,
                         void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  // The ComPtr releases the factory at return; the object keeps whatever reference CreateInstance
  // gave it.
  HRESULT hr = CoGetClassObject(clsid, context, IID_IClassFactory, factory.out_void());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, object);
}

HRESULT CLSIDFromString(const OLECHAR* text, CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  // A null text becomes empty text, which ParseGuid rejects with CO_E_CLASSSTRING.
  std::u16string wide = text ? std::u16string(text) : std::u16string();
  return ParseGuid(Utf16ToUtf8(wide.data(), wide.size()), clsid);
}

}  // namespace platform
