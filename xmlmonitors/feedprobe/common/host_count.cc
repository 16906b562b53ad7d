/*
 * Keeps a process-wide count of live host monitors. Each HostMonitorCounted adds one when
 * constructed and removes one when destroyed, and HostMonitorCount reads the total.
 */
#include "feedprobe/common/host_count.h"

#include <atomic>

namespace feedprobe {
namespace {

std::atomic<int64_t> g_host_monitors{0};

}  // namespace

int64_t HostMonitorCount() { return g_host_monitors.load(std::memory_order_relaxed); }

HostMonitorCounted::HostMonitorCounted() { g_host_monitors.fetch_add(1, std::memory_order_relaxed); }

HostMonitorCounted::~HostMonitorCounted() {
  g_host_monitors.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace feedprobe
