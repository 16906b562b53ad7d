// The Windows SDK's component headers, read by the platform/com headers of the Windows build.
// The SDK spells result codes and a few other constants as macros, which would rewrite the
// platform:: names of the same constants; they are undefined here, and the platform headers
// declare them as constants (also in the global namespace, for SDK headers read later).
// intsafe.h and strsafe.h define S_OK, SUCCEEDED and FAILED again when they are missing: a file
// that needs them includes them before any platform/com header.
#pragma once

#ifndef _WIN32
#error "win_sdk.h belongs to the Windows build"
#endif

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#undef S_OK
#undef S_FALSE
#undef E_NOTIMPL
#undef E_NOINTERFACE
#undef E_POINTER
#undef E_FAIL
#undef E_UNEXPECTED
#undef E_OUTOFMEMORY
#undef E_INVALIDARG
#undef E_ACCESSDENIED
#undef CLASS_E_NOAGGREGATION
#undef CLASS_E_CLASSNOTAVAILABLE
#undef REGDB_E_CLASSNOTREG
#undef REGDB_E_WRITEREGDB
#undef CO_E_CLASSSTRING
#undef CO_E_DLLNOTFOUND
#undef CO_E_ERRORINDLL
#undef DISP_E_UNKNOWNINTERFACE
#undef DISP_E_MEMBERNOTFOUND
#undef DISP_E_PARAMNOTFOUND
#undef DISP_E_TYPEMISMATCH
#undef DISP_E_UNKNOWNNAME
#undef DISP_E_BADINDEX
#undef DISP_E_BADPARAMCOUNT
#undef DISP_E_PARAMNOTOPTIONAL
#undef TYPE_E_ELEMENTNOTFOUND
#undef SUCCEEDED
#undef FAILED
#undef IID_NULL
#undef DISPATCH_METHOD
#undef CLSCTX_ALL
#undef MEMBERID_NIL
#undef PARAMFLAG_FIN
#undef PARAMFLAG_FOUT
#undef PARAMFLAG_FRETVAL
