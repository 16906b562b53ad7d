// The COM part of a transport made for the tests: reference counting, the interfaces it
// answers to (IUnknown, IDispatch, IMonitorTransport) and no scripting through IDispatch.
// A test transport derives from it and implements the transport's own methods.
#pragma once

#include "feedprobe/transport/monitor_transport.h"
#include "platform/com/object.h"

namespace testing_support {

class TransportObject : public feedprobe::IMonitorTransport, public platform::RefCount {
 public:
  platform::HRESULT QueryInterface(const platform::IID& iid, void** object) override {
    if (object == nullptr) return platform::E_POINTER;
    if (iid == platform::IID_IUnknown || iid == platform::IID_IDispatch ||
        iid == feedprobe::IID_IMonitorTransport) {
      *object = static_cast<feedprobe::IMonitorTransport*>(this);
      AddRef();
      return platform::S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override { return AddRefImpl(); }
  platform::ULONG Release() override { return ReleaseImpl(); }
  platform::HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return platform::S_OK;
  }
  platform::HRESULT GetTypeInfo(uint32_t, platform::LCID, platform::ITypeInfo**) override {
    return platform::E_NOTIMPL;
  }
  platform::HRESULT GetIDsOfNames(const platform::IID&, platform::OLECHAR**, uint32_t,
                                  platform::LCID, platform::DISPID*) override {
    return platform::E_NOTIMPL;
  }
  platform::HRESULT Invoke(platform::DISPID, const platform::IID&, platform::LCID, uint16_t,
                           platform::DISPPARAMS*, platform::VARIANT*, platform::EXCEPINFO*,
                           uint32_t*) override {
    return platform::E_NOTIMPL;
  }
};

}  // namespace testing_support
