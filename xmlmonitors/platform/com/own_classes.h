// The classes of this module made creatable with RegisterOwnClass (runtime.h); the runtime
// asks them before the class registry.
#pragma once

#include "platform/com/runtime.h"

namespace platform {

// The class's DllGetClassObject, or null when the module did not register the class.
GetClassObjectFunction FindOwnClass(const CLSID& clsid);

}  // namespace platform
