/*
 * Builds ITypeInfo for one described dispatch interface and resolves names to member and argument
 * ids. The TypeInfo constructor turns the description into a TYPEATTR and one FUNCDESC per method
 * once, and the getters hand out pointers into those tables. It keeps a reference to the
 * description, which must outlive it. DispatchTypeInfo creates a new TypeInfo for each request,
 * and IdsOfNames matches names with letter case ignored.
 */
#include "platform/com/type_info.h"

#include <new>

#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace platform {
namespace {

// IUnknown's three and IDispatch's four methods come before an interface's own.
constexpr int kDispatchSlots = 7;

char16_t LowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Whether the name equals the declared one, letter case ignored (declared names are ASCII).
bool NameMatches(const OLECHAR* name, const std::string& declared) {
  if (name == nullptr) return false;
  // Compares one character per declared character: a shorter name meets its terminator first and a
  // longer one fails the final check, so "Run" and "Runs" match neither way.
  for (char c : declared) {
    if (LowerAscii(*name++) != LowerAscii(static_cast<unsigned char>(c))) return false;
  }
  return *name == 0;
}

class TypeInfo final : public ITypeInfo, public RefCount {
 public:
  explicit TypeInfo(const InterfaceDescription& description) : description_(description) {
    attributes_ = {description.iid, 0, TKIND_DISPATCH,
                   static_cast<uint16_t>(description.methods.size()), 0, 1,
                   description.type_flags};
    // Every method's arguments first, so that the functions can point into a settled vector.
    for (const MethodDescription& method : description.methods) {
      for (size_t i = 0; i < method.ArgumentCount(); ++i)
        arguments_.push_back({method.parameters[i].type, method.parameters[i].flags});
    }
    // first_argument follows the same order; for methods with 2, 0 and 1 arguments it is 0, 2 and
    // 2, and a method without arguments gets a null list.
    size_t first_argument = 0;
    for (size_t index = 0; index < description.methods.size(); ++index) {
      const MethodDescription& method = description.methods[index];
      ELEMDESC result{VT_VOID, 0};
      if (method.HasResult()) {
        // The result is the last parameter, declared by reference; its type loses VT_BYREF, e.g.
        // VT_I4 | VT_BYREF becomes VT_I4.
        result = {static_cast<VARTYPE>(method.parameters.back().type & ~VT_BYREF),
                  method.parameters.back().flags};
      }
      int16_t count = static_cast<int16_t>(method.ArgumentCount());
      // The offset counts the seven slots before the method's own, so on a 64-bit build method 0
      // sits at 7 × 8 = 56 bytes and method 2 at 72.
      functions_.push_back(
          {method.id, INVOKE_FUNC, count, 0,
           static_cast<int16_t>((kDispatchSlots + index) * sizeof(void*)), result,
           count > 0 ? &arguments_[first_argument] : nullptr});
      first_argument += method.ArgumentCount();
    }
  }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (!(iid == IID_IUnknown) && !(iid == IID_ITypeInfo)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT GetTypeAttr(TYPEATTR** attributes) override {
    if (attributes == nullptr) return E_POINTER;
    *attributes = &attributes_;
    return S_OK;
  }
  HRESULT GetFuncDesc(uint32_t index, FUNCDESC** description) override {
    if (description == nullptr) return E_POINTER;
    *description = nullptr;
    if (index >= functions_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *description = &functions_[index];
    return S_OK;
  }
  HRESULT GetNames(DISPID id, BSTR* names, uint32_t capacity, uint32_t* count) override {
    if (names == nullptr || count == nullptr) return E_POINTER;
    *count = 0;
    const MethodDescription* method = description_.Find(id);
    if (method == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    // Writes at most capacity names, the method's first; e.g. capacity 2 for a three-argument
    // method gives the name and the first argument, with *count 2.
    if (capacity > 0) names[(*count)++] = BstrFromUtf8(method->name);
    for (size_t i = 0; i < method->ArgumentCount() && *count < capacity; ++i)
      names[(*count)++] = BstrFromUtf8(method->parameters[i].name);
    return S_OK;
  }
  HRESULT GetIDsOfNames(OLECHAR** names, uint32_t count, DISPID* ids) override {
    return IdsOfNames(description_, names, count, ids);
  }
  HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* help_string) override {
    const std::string* member_name = &description_.name;
    const std::string* member_help = &description_.help_string;
    // MEMBERID_NIL asks for the interface's own name and help text.
    if (id != MEMBERID_NIL) {
      const MethodDescription* method = description_.Find(id);
      if (method == nullptr) return TYPE_E_ELEMENTNOTFOUND;
      member_name = &method->name;
      member_help = &method->help_string;
    }
    if (name != nullptr) *name = BstrFromUtf8(*member_name);
    if (help_string != nullptr) *help_string = BstrFromUtf8(*member_help);
    return S_OK;
  }
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}

 private:
  const InterfaceDescription& description_;
  TYPEATTR attributes_;
  std::vector<ELEMDESC> arguments_;
  std::vector<FUNCDESC> functions_;
};

}  // namespace

HRESULT IdsOfNames(const InterfaceDescription& description, OLECHAR** names, uint32_t count,
                   DISPID* ids) {
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  const MethodDescription* method = nullptr;
  for (const MethodDescription& candidate : description.methods) {
    // Without a break, the last of several methods whose names match ignoring case wins.
    if (NameMatches(names[0], candidate.name)) method = &candidate;
  }
  HRESULT hr = S_OK;
  ids[0] = method != nullptr ? method->id : MEMBERID_NIL;
  // Each later name is looked up among the found method's parameters and gets its position as id;
  // with no method found, all stay MEMBERID_NIL.
  for (uint32_t i = 1; i < count; ++i) {
    ids[i] = MEMBERID_NIL;
    for (size_t position = 0; method != nullptr && position < method->ArgumentCount(); ++position) {
      if (NameMatches(names[i], method->parameters[position].name))
        ids[i] = static_cast<DISPID>(position);
    }
  }
  // Every id is written before the result is chosen, so a caller sees which names failed.
  for (uint32_t i = 0; i < count; ++i) {
    if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

ITypeInfo* CreateTypeInfo(const InterfaceDescription& description) {
  return new (std::nothrow) TypeInfo(description);
}

HRESULT DispatchTypeInfo(const InterfaceDescription& description, uint32_t index,
                         ITypeInfo** type_info) {
  if (type_info == nullptr) return E_POINTER;
  *type_info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  *type_info = CreateTypeInfo(description);
  return *type_info != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform
