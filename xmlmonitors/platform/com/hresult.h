// Result codes of the component runtime (on Windows the SDK's HRESULT with the same values).
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
#include "platform/com/win_sdk.h"
#endif

namespace platform {

#ifdef _WIN32
using ::HRESULT;
#else
using HRESULT = int32_t;
#endif

// Reinterprets the unsigned spelling of a code as the signed HRESULT, so a code with the top bit
// set, e.g. 0x80004005 (E_FAIL), becomes negative and FAILED reports it; being constexpr keeps the
// constants below usable at compile time.
constexpr HRESULT MakeHresult(uint32_t value) { return static_cast<HRESULT>(value); }

// S_FALSE (1) is still a success: CoInitializeEx returns it on a thread that is already
// initialised.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);
constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);
constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111u);
// CoGetClassObject gives REGDB_E_CLASSNOTREG when neither the module nor the registry knows the
// class, CO_E_DLLNOTFOUND when the registered library does not open, and CO_E_ERRORINDLL when it
// has no DllGetClassObject.
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154u);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeHresult(0x80040151u);
constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHresult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = MakeHresult(0x800401F9u);
// IdsOfNames returns DISP_E_UNKNOWNNAME and DispatchTypeInfo returns DISP_E_BADINDEX.
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006u);
constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHresult(0x8002000Fu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHresult(0x8002802Bu);

// Only the sign decides, so any non-negative value, S_FALSE included, is success; test with these
// and not with a comparison to S_OK.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A text that a person can read for a result code, e.g. "Unspecified error (0x80004005)".
std::string HresultText(HRESULT hr);

}  // namespace platform

#ifdef _WIN32
using platform::S_OK;
using platform::S_FALSE;
using platform::E_NOTIMPL;
using platform::E_NOINTERFACE;
using platform::E_POINTER;
using platform::E_FAIL;
using platform::E_UNEXPECTED;
using platform::E_OUTOFMEMORY;
using platform::E_INVALIDARG;
using platform::E_ACCESSDENIED;
using platform::CLASS_E_NOAGGREGATION;
using platform::CLASS_E_CLASSNOTAVAILABLE;
using platform::REGDB_E_CLASSNOTREG;
using platform::REGDB_E_WRITEREGDB;
using platform::CO_E_CLASSSTRING;
using platform::CO_E_DLLNOTFOUND;
using platform::CO_E_ERRORINDLL;
using platform::DISP_E_UNKNOWNINTERFACE;
using platform::DISP_E_MEMBERNOTFOUND;
using platform::DISP_E_PARAMNOTFOUND;
using platform::DISP_E_TYPEMISMATCH;
using platform::DISP_E_UNKNOWNNAME;
using platform::DISP_E_BADINDEX;
using platform::DISP_E_BADPARAMCOUNT;
using platform::DISP_E_PARAMNOTOPTIONAL;
using platform::TYPE_E_ELEMENTNOTFOUND;
using platform::SUCCEEDED;
using platform::FAILED;
#endif
