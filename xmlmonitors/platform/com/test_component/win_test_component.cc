// The tests' component library: DllGetClassObject and DllCanUnloadNow of one class.
#include <new>

#include "platform/com/object.h"
#include "platform/com/test_component/win_test_component.h"

namespace platform {
namespace {

// The created object answers only IUnknown and IPersist, and RefCount does its counting.
class TestObject final : public IPersist, public RefCount {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPersist) {
      *object = static_cast<IPersist*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = kTestComponentClsid;
    return S_OK;
  }
};

class TestFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is one static object that lives as long as the module, so its AddRef and Release
  // count nothing and return fixed values; QueryInterface therefore hands it out without an
  // AddRef.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, const IID& iid,
                                           void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) TestObject();
    if (created == nullptr) return E_OUTOFMEMORY;
    // QueryInterface comes before Release so the object is still alive while the caller's
    // reference is added; for an unsupported iid the caller gets null and E_NOINTERFACE.
    HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
  }
  // Server locks go to the module count that DllCanUnloadNow reads.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) ModuleLock();
    else ModuleUnlock();
    return S_OK;
  }
};

TestFactory factory;

}  // namespace
}  // namespace platform

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(const CLSID& clsid,
                                                                         const IID& iid,
                                                                         void** object) {
  if (object == nullptr) return platform::E_POINTER;
  *object = nullptr;
  // Only the one class is served; any other identifier gets CLASS_E_CLASSNOTAVAILABLE with *object
  // left null.
  if (!(clsid == platform::kTestComponentClsid)) return platform::CLASS_E_CLASSNOTAVAILABLE;
  return platform::factory.QueryInterface(iid, object);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  // S_FALSE while the module lock count is above zero, e.g. after a LockServer(TRUE) that has no
  // matching unlock.
  return platform::ModuleLockCount() == 0 ? platform::S_OK : platform::S_FALSE;
}
