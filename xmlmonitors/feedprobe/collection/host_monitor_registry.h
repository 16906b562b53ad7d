// The host monitors of this plug-in by host name (byte-wise, as the host passes it). The
// registry owns them; a sampling thread that outlives its teardown shares ownership. Its lock
// is held only to look up, insert and remove: never during a set-up or a teardown.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "feedprobe/collection/host_monitor.h"
#include "feedprobe/collection/monitor_environment.h"
#include "platform/os/mutex.h"

namespace feedprobe {

class HostMonitorRegistry {
 public:
  explicit HostMonitorRegistry(std::shared_ptr<MonitorEnvironment> environment)
      : environment_(std::move(environment)) {}
  ~HostMonitorRegistry() { Clear(); }

  std::shared_ptr<HostMonitor> Find(std::string_view host) EXCLUDES(mutex_);
  // The registered host monitor, or a new one after a successful set-up. A failed set-up
  // puts its last error into *failure (when given); a creation that was not tried leaves it
  // empty. With the activation flag, a host whose creation failed less than 3000 ms before is
  // not tried again.
  std::shared_ptr<HostMonitor> GetOrCreate(const std::string& host, bool activation,
                                           const char* login,
                                           std::optional<std::string>* failure)
      EXCLUDES(mutex_);
  // A host monitor that is not registered, after its set-up; *ok tells whether set-up worked.
  std::shared_ptr<HostMonitor> CreateUnregistered(const std::string& host, const char* login,
                                                  bool* ok);
  // Removes the host monitor and retires it (shutdown step on its own thread, then teardown);
  // false when none is registered.
  bool Release(const std::string& host) EXCLUDES(mutex_);
  // Tears every host monitor down (without its shutdown step).
  void Clear() EXCLUDES(mutex_);
  bool Empty() EXCLUDES(mutex_);

 private:
  const std::shared_ptr<MonitorEnvironment> environment_;
  // Every GetNewData looks its host up: look-ups share the lock.
  platform::SharedMutex mutex_;
  std::map<std::string, std::shared_ptr<HostMonitor>, std::less<>> monitors_ GUARDED_BY(mutex_);
  // The last failed creation attempt: host and tick.
  std::string last_attempt_host_ GUARDED_BY(mutex_);
  uint32_t last_attempt_tick_ GUARDED_BY(mutex_) = 0;
};

}  // namespace feedprobe
