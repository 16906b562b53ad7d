/*
 * Checks an IDispatch-style call against an interface description and lets a method read and write
 * its arguments by declared position. Prepare finds the method, maps each declared position to its
 * rgvarg slot (positional arguments are stored in reverse, named ones by DISPID), checks that
 * every argument fits its declared parameter, and only then stores pointers to the VARIANTs. The
 * accessors read those pointers, so they are meaningful only after Prepare returned S_OK and while
 * the caller's DISPPARAMS lives. SetIntResult writes an integer result when the caller asked for
 * one.
 */
#include "platform/com/dispatch.h"

namespace platform {
namespace {

// A VARIANT that points at another VARIANT, whose inner value is what counts.
constexpr VARTYPE kVariantByReference = VT_BYREF | VT_VARIANT;
// Marks a declared position that no argument has filled yet.
constexpr uint32_t kUnfilled = UINT32_MAX;

bool IsInt(VARTYPE vt) { return vt == VT_I4 || vt == VT_UI4; }

VARTYPE BaseType(const ParameterDescription& declared) {
  return static_cast<VARTYPE>(declared.type & ~VT_BYREF);
}

bool IsOut(const ParameterDescription& declared) {
  return (declared.flags & PARAMFLAG_FOUT) != 0;
}

// Whether a given argument can stand for the declared parameter.
bool Fits(const ParameterDescription& declared, const VARIANT& given) {
  const VARTYPE base = BaseType(declared);
  const VARIANT* value = &given;
  // A declared VARIANT or an out parameter accepts any non-null referenced VARIANT, since Resolve
  // prepares it; otherwise the inner value is checked.
  if (given.vt == kVariantByReference) {
    if (given.pvarVal == nullptr) return false;
    if (IsOut(declared) || base == VT_VARIANT) return true;
    value = given.pvarVal;
  }
  // A declared VARIANT accepts any direct value, but only as an in parameter.
  if (base == VT_VARIANT) return !IsOut(declared);
  const bool by_reference = (value->vt & VT_BYREF) != 0 && value->byref != nullptr;
  const VARTYPE type = static_cast<VARTYPE>(value->vt & ~VT_BYREF);
  // An out parameter needs a non-null reference to exactly the declared type.
  if (IsOut(declared)) return by_reference && type == base;
  // An in argument marked by-reference with a null pointer is refused.
  if ((value->vt & VT_BYREF) != 0 && !by_reference) return false;
  // VT_EMPTY is accepted for a string and reads as a null BSTR in String.
  if (base == VT_BSTR) return type == VT_BSTR || value->vt == VT_EMPTY;
  // VT_I4 and VT_UI4 stand for each other in either direction.
  return IsInt(base) && IsInt(type);
}

// The VARIANT the method works on: the given one, or the one it references. An out argument
// in a referenced VARIANT is made ready to receive a value of the declared type.
VARIANT* Resolve(const ParameterDescription& declared, VARIANT* given) {
  if (given->vt != kVariantByReference) return given;
  VARIANT* inner = given->pvarVal;
  // Clears the inner VARIANT and gives it the declared type, so IntOut and StringOut write into a
  // typed slot.
  if (IsOut(declared) && BaseType(declared) != VT_VARIANT) {
    VariantClear(inner);
    inner->vt = BaseType(declared);
  }
  return inner;
}

}  // namespace

HRESULT DispatchCall::Prepare(const InterfaceDescription& description, DISPID id, const IID& iid,
                              uint16_t flags, DISPPARAMS* params, uint32_t* argument_error) {
  // Cleared first so that a failed Prepare leaves no arguments from an earlier call.
  arguments_.clear();
  const MethodDescription* method = description.Find(id);
  if (method == nullptr || (flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (params == nullptr) return E_POINTER;
  const uint32_t count = params->cArgs;
  // The count must match exactly; no parameter is optional.
  if (count != method->ArgumentCount()) return DISP_E_BADPARAMCOUNT;
  if (params->cNamedArgs > count || (count > 0 && params->rgvarg == nullptr) ||
      (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr)) {
    return E_POINTER;
  }

  // The rgvarg index of each declared position.
  std::vector<uint32_t> slots(count, kUnfilled);
  const uint32_t positional = count - params->cNamedArgs;
  // The last argument is rgvarg[0]: with 3 arguments and none named, position 0 reads rgvarg[2]
  // and position 2 reads rgvarg[0].
  for (uint32_t position = 0; position < positional; ++position)
    slots[position] = count - 1 - position;
  // Named arguments occupy the first rgvarg slots, and each must name a position after the
  // positional ones, within the count and not yet filled; with 3 arguments and one named at DISPID
  // 2, positions 0 and 1 read slots 2 and 1, and position 2 reads slot 0.
  for (uint32_t named = 0; named < params->cNamedArgs; ++named) {
    DISPID position = params->rgdispidNamedArgs[named];
    if (position < static_cast<DISPID>(positional) || position >= static_cast<DISPID>(count) ||
        slots[position] != kUnfilled) {
      if (argument_error != nullptr) *argument_error = named;
      return DISP_E_PARAMNOTFOUND;
    }
    slots[position] = named;
  }

  // Every argument is checked before any is resolved, so a mismatch leaves the caller's VARIANTs
  // untouched.
  for (uint32_t position = 0; position < count; ++position) {
    if (!Fits(method->parameters[position], params->rgvarg[slots[position]])) {
      if (argument_error != nullptr) *argument_error = slots[position];
      return DISP_E_TYPEMISMATCH;
    }
  }
  for (uint32_t position = 0; position < count; ++position)
    arguments_.push_back(Resolve(method->parameters[position], &params->rgvarg[slots[position]]));
  return S_OK;
}

int32_t DispatchCall::Int(size_t position) const {
  const VARIANT* value = arguments_[position];
  // A by-reference integer is read through its pointer.
  return (value->vt & VT_BYREF) != 0 ? *value->plVal : value->lVal;
}

BSTR DispatchCall::String(size_t position) const {
  const VARIANT* value = arguments_[position];
  if (value->vt == VT_BSTR) return value->bstrVal;
  // Anything else, VT_EMPTY included, gives a null BSTR.
  return value->vt == (VT_BYREF | VT_BSTR) ? *value->pbstrVal : nullptr;
}

VARIANT* DispatchCall::Variant(size_t position) const { return arguments_[position]; }

// The VARIANT's long is 32 bits wide on every platform (Windows spells it LONG).
int32_t* DispatchCall::IntOut(size_t position) const {
  VARIANT* value = arguments_[position];
  // Writes land in the referenced long when the argument is by-reference, else in the VARIANT
  // itself.
  return reinterpret_cast<int32_t*>((value->vt & VT_BYREF) != 0 ? value->plVal : &value->lVal);
}

BSTR* DispatchCall::StringOut(size_t position) const {
  VARIANT* value = arguments_[position];
  return (value->vt & VT_BYREF) != 0 ? value->pbstrVal : &value->bstrVal;
}

void SetIntResult(VARIANT* result, int32_t value) {
  // A null result means the caller wants none, and any earlier content is cleared before the
  // integer is set.
  if (result == nullptr) return;
  VariantClear(result);
  result->vt = VT_I4;
  result->lVal = value;
}

}  // namespace platform
