// How many host monitors the process holds, for failure texts whose cause grows with their
// number (the descriptors they keep).
#pragma once

#include <cstdint>

namespace feedprobe {

int64_t HostMonitorCount();

// Counts its owner, a host monitor, for the owner's lifetime.
class HostMonitorCounted {
 public:
  HostMonitorCounted();
  ~HostMonitorCounted();
  HostMonitorCounted(const HostMonitorCounted&) = delete;
  HostMonitorCounted& operator=(const HostMonitorCounted&) = delete;
};

}  // namespace feedprobe
