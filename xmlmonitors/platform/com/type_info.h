// Type information of dual interfaces: a component describes an interface once, as data, and
// hands that description to scripts and tools through ITypeInfo (on Windows the SDK's, read
// from the module's compiled type library). The description is the
// interface's dispatch view: what a caller passes to IDispatch::Invoke.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/interfaces.h"
#include "platform/com/variant.h"

#ifdef _WIN32
#include "platform/com/win_sdk.h"
#endif

namespace platform {

// The member id that stands for the interface itself.
constexpr DISPID MEMBERID_NIL = -1;

// Directions of a parameter; the retval one is the method's result and is not passed.
constexpr uint16_t PARAMFLAG_FIN = 0x1;
constexpr uint16_t PARAMFLAG_FOUT = 0x2;
constexpr uint16_t PARAMFLAG_FRETVAL = 0x8;

#ifdef _WIN32
using ::ELEMDESC;
using ::FUNCDESC;
using ::IID_ITypeInfo;
using ::INVOKE_FUNC;
using ::INVOKEKIND;
using ::TKIND_DISPATCH;
using ::TKIND_INTERFACE;
using ::TYPEFLAG_FDISPATCHABLE;
using ::TYPEFLAG_FDUAL;
using ::TYPEFLAG_FOLEAUTOMATION;
using ::TYPEATTR;
using ::TYPEKIND;
#else
constexpr IID IID_ITypeInfo{0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr uint16_t TYPEFLAG_FDUAL = 0x40;
constexpr uint16_t TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr uint16_t TYPEFLAG_FDISPATCHABLE = 0x1000;

enum TYPEKIND : uint32_t { TKIND_INTERFACE = 3, TKIND_DISPATCH = 4 };
enum INVOKEKIND : uint32_t { INVOKE_FUNC = 1 };
#endif

struct ParameterDescription {
  std::string name;
  VARTYPE type;    // with VT_BYREF for a pointer
  uint16_t flags;  // PARAMFLAG_*
};

struct MethodDescription {
  std::string name;
  DISPID id;
  std::string help_string;
  std::vector<ParameterDescription> parameters;  // as declared, a retval one last

  bool HasResult() const {
    return !parameters.empty() && (parameters.back().flags & PARAMFLAG_FRETVAL) != 0;
  }
  // How many arguments Invoke takes: all parameters but the retval one.
  size_t ArgumentCount() const { return parameters.size() - (HasResult() ? 1 : 0); }
};

// A dual interface: its own methods in virtual table order, after IDispatch's.
struct InterfaceDescription {
  IID iid;
  std::string name;
  std::string help_string;
  uint16_t type_flags;  // TYPEFLAG_*
  std::vector<MethodDescription> methods;

  const MethodDescription* Find(DISPID id) const {
    for (const MethodDescription& method : methods) {
      if (method.id == id) return &method;
    }
    return nullptr;
  }
};

#ifndef _WIN32
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  TYPEKIND typekind;
  uint16_t cFuncs;
  uint16_t cVars;
  uint16_t cImplTypes;
  uint16_t wTypeFlags;
};

struct ELEMDESC {
  VARTYPE vt;
  uint16_t wParamFlags;
};

struct FUNCDESC {
  DISPID memid;
  INVOKEKIND invkind;
  int16_t cParams;     // arguments of Invoke
  int16_t cParamsOpt;
  int16_t oVft;        // byte offset of the method in the virtual table
  ELEMDESC elemdescFunc;  // the retval parameter's type without VT_BYREF, or VT_VOID
  const ELEMDESC* lprgelemdescParam;
};

// The part of the standard type information interface that describes an interface's members.
// Attribute and method records belong to the object and stay valid while it is referenced;
// the Release calls are there for callers written against the full interface.
class ITypeInfo : public IUnknown {
 public:
  virtual HRESULT GetTypeAttr(TYPEATTR** attributes) = 0;
  // The index-th method, 0 for the first after IDispatch's.
  virtual HRESULT GetFuncDesc(uint32_t index, FUNCDESC** description) = 0;
  // The member's name, then the names of its arguments; at most capacity names.
  virtual HRESULT GetNames(DISPID id, BSTR* names, uint32_t capacity, uint32_t* count) = 0;
  virtual HRESULT GetIDsOfNames(OLECHAR** names, uint32_t count, DISPID* ids) = 0;
  // Name and help string of a member, or of the interface for MEMBERID_NIL; either may be null.
  virtual HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* help_string) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attributes) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* description) = 0;

 protected:
  ~ITypeInfo() = default;
};
#endif

// Member ids of names: the first a method (letter case ignored), the others that method's
// arguments, whose ids are their positions. An unknown name gets MEMBERID_NIL, and the result
// is then DISP_E_UNKNOWNNAME.
HRESULT IdsOfNames(const InterfaceDescription& description, OLECHAR** names, uint32_t count,
                   DISPID* ids);

// A new type information object for the interface, with one reference; the description must
// outlive it. On Windows it is the interface's entry in the type library of the module that
// holds this code (resource TYPELIB 1), which must declare the interface as described; null
// when that library cannot be loaded.
ITypeInfo* CreateTypeInfo(const InterfaceDescription& description);

}  // namespace platform

#ifdef _WIN32
using platform::MEMBERID_NIL;
using platform::PARAMFLAG_FIN;
using platform::PARAMFLAG_FOUT;
using platform::PARAMFLAG_FRETVAL;
#endif
