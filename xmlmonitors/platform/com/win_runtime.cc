// The component runtime on ole32: this module's own classes are answered here, every other
// class by ole32 from the system's class registry.
#include "platform/com/own_classes.h"
#include "platform/com/runtime.h"

namespace platform {

HRESULT CoGetClassObject(const CLSID& clsid, uint32_t context, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  GetClassObjectFunction own = FindOwnClass(clsid);
  if (own == nullptr) return ::CoGetClassObject(clsid, context, nullptr, iid, object);
  if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) return REGDB_E_CLASSNOTREG;
  return own(&clsid, &iid, object);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid,
                         void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (FindOwnClass(clsid) == nullptr)
    return ::CoCreateInstance(clsid, outer, context, iid, object);
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, IID_IClassFactory, factory.out_void());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, object);
}

}  // namespace platform
