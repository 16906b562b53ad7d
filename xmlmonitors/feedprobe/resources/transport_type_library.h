// The plug-in's type library (resource TYPELIB 1, VOVUROVOZOZURELib 1.0): the declaration of
// IMonitorTransport that the transport's IDispatch and its registration hand out.
#pragma once

#include "platform/com/type_info.h"
#include "platform/com/type_library.h"

namespace feedprobe {

const platform::InterfaceDescription& MonitorTransportInterface();
const platform::TypeLibraryInfo& TransportTypeLibrary();

}  // namespace feedprobe
