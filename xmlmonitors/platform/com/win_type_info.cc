// Type information from the type library compiled into this module: oleaut32's ITypeInfo of
// the described interface, which also maps names to member ids.
#include "platform/com/dispatch.h"
#include "platform/com/type_info.h"
#include "platform/com/type_library.h"

namespace platform {

ITypeInfo* CreateTypeInfo(const InterfaceDescription& description) {
  ComPtr<ITypeLib> library;
  if (FAILED(LoadOwnTypeLibrary(library.out()))) return nullptr;
  ITypeInfo* type_info = nullptr;
  if (FAILED(library->GetTypeInfoOfGuid(description.iid, &type_info))) return nullptr;
  return type_info;
}

HRESULT DispatchTypeInfo(const InterfaceDescription& description, uint32_t index,
                         ITypeInfo** type_info) {
  if (type_info == nullptr) return E_POINTER;
  *type_info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  *type_info = CreateTypeInfo(description);
  return *type_info != nullptr ? S_OK : TYPE_E_CANTLOADLIBRARY;
}

HRESULT IdsOfNames(const InterfaceDescription& description, OLECHAR** names, uint32_t count,
                   DISPID* ids) {
  auto type_info = ComPtr<ITypeInfo>::Adopt(CreateTypeInfo(description));
  if (!type_info) return TYPE_E_CANTLOADLIBRARY;
  return type_info->GetIDsOfNames(names, count, ids);
}

}  // namespace platform
