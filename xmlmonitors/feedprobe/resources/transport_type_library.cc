/*
 * Holds the automation description of IMonitorTransport and the type library that contains it, as
 * tables of methods, dispatch ids and parameters with variant types and direction flags. Both
 * tables are function-local statics, built once on first call. TransportTypeLibrary holds the
 * address of the interface description, which therefore lives as long as the program.
 */
#include "feedprobe/resources/transport_type_library.h"

#include "feedprobe/transport/monitor_transport.h"

namespace feedprobe {
namespace {

using platform::PARAMFLAG_FIN;
using platform::PARAMFLAG_FOUT;
using platform::PARAMFLAG_FRETVAL;
using platform::VT_BSTR;
using platform::VT_BYREF;
using platform::VT_I4;
using platform::VT_UI4;
using platform::VT_VARIANT;

// OLE_HANDLE, the 32-bit connection handle, travels as a long.
constexpr platform::VARTYPE kHandle = VT_I4;
// A parameter flagged out and retval becomes the method's return value for automation callers. The
// last parameter of connect, read and write uses this; write's varRet and getLastError's outputs
// are only out.
constexpr uint16_t kOutResult = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

}  // namespace

const platform::InterfaceDescription& MonitorTransportInterface() {
  // Dual, OLE automation and dispatchable flags let clients call the interface through its vtable
  // or through IDispatch.
  static const platform::InterfaceDescription description{
      IID_IMonitorTransport,
      "IMonitorTransport",
      "IMonitorTransport Interface",
      platform::TYPEFLAG_FDUAL | platform::TYPEFLAG_FOLEAUTOMATION |
          platform::TYPEFLAG_FDISPATCHABLE,
      {
          {"initialize", kDispidInitialize, "method initialize",
           {{"reserved", VT_UI4, PARAMFLAG_FIN}}},
          {"shutdown", kDispidShutdown, "method shutdown", {{"reserved", VT_UI4, PARAMFLAG_FIN}}},
          {"connect", kDispidConnect, "method connect",
           {{"hostname", VT_BSTR, PARAMFLAG_FIN},
            {"port", VT_I4, PARAMFLAG_FIN},
            {"username", VT_BSTR, PARAMFLAG_FIN},
            {"password", VT_BSTR, PARAMFLAG_FIN},
            {"flags", VT_I4, PARAMFLAG_FIN},
            {"phConnect", kHandle | VT_BYREF, kOutResult}}},
          {"disconnect", kDispidDisconnect, "method disconnect",
           {{"hConnect", kHandle, PARAMFLAG_FIN}}},
          {"read", kDispidRead, "method read",
           {{"hConnect", kHandle, PARAMFLAG_FIN},
            {"url", VT_BSTR, PARAMFLAG_FIN},
            {"varDest", VT_VARIANT | VT_BYREF, PARAMFLAG_FIN},
            {"bytesRead", VT_I4 | VT_BYREF, kOutResult}}},
          {"write", kDispidWrite, "method write",
           {{"hConnect", kHandle, PARAMFLAG_FIN},
            {"url", VT_BSTR, PARAMFLAG_FIN},
            {"varSrc", VT_VARIANT | VT_BYREF, PARAMFLAG_FIN},
            {"varRet", VT_VARIANT | VT_BYREF, PARAMFLAG_FOUT},
            {"bytesWritten", VT_I4 | VT_BYREF, kOutResult}}},
          {"getLastError", kDispidGetLastError, "method getLastError",
           {{"hConnect", kHandle, PARAMFLAG_FIN},
            {"errcode", VT_I4 | VT_BYREF, PARAMFLAG_FOUT},
            {"errmsg", VT_BSTR | VT_BYREF, PARAMFLAG_FOUT}}},
      }};
  return description;
}

const platform::TypeLibraryInfo& TransportTypeLibrary() {
  static const platform::TypeLibraryInfo library{LIBID_VOVUROVOZOZURELib, 1, 0, 0,
                                                 "VovurovOzozure 1.0 Type Library",
                                                 {&MonitorTransportInterface()}};
  return library;
}

}  // namespace feedprobe
