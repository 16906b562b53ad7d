// IDispatch served from an interface description: the type information it hands out, and
// the arguments of one Invoke checked against the called method's declaration and put in
// declared order, so that a component's Invoke only forwards them to the method.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/type_info.h"
#include "platform/com/variant.h"

namespace platform {

// IDispatch::GetTypeInfo of a component with one described interface.
HRESULT DispatchTypeInfo(const InterfaceDescription& description, uint32_t index,
                         ITypeInfo** type_info);

// The arguments of one Invoke. Automation passes them last first in rgvarg, named ones
// ahead of the positional ones. An in argument may come by value, by reference or in a
// VARIANT passed by reference; an out argument must come by reference, either as its
// declared type or as a VARIANT that then receives a value of that type.
class DispatchCall {
 public:
  // Checks the member, the interface id (IID_NULL), the call kind (a method), the count and
  // the type of every argument. On a type mismatch argument_error (may be null) receives the
  // argument's index in rgvarg. Nothing is changed unless the call is accepted.
  HRESULT Prepare(const InterfaceDescription& description, DISPID id, const IID& iid,
                  uint16_t flags, DISPPARAMS* params, uint32_t* argument_error);

  // The argument at a declared position, after Prepare accepted the call.
  int32_t Int(size_t position) const;
  BSTR String(size_t position) const;
  VARIANT* Variant(size_t position) const;
  int32_t* IntOut(size_t position) const;
  BSTR* StringOut(size_t position) const;

 private:
  std::vector<VARIANT*> arguments_;
};

// Puts a method's retval into Invoke's result when the caller asked for one.
void SetIntResult(VARIANT* result, int32_t value);

}  // namespace platform
