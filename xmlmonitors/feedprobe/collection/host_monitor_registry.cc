/*
 * Keeps one shared HostMonitor per host name behind a reader-writer lock. GetOrCreate checks the
 * map under the writer lock, sets the monitor up unlocked through CreateUnregistered, then inserts
 * it under the lock again. Two callers may therefore both set up a monitor for one host, and the
 * later one is torn down. A failed set-up is remembered with its tick so that a quick repeated
 * activation for that host is refused. Release and Clear take monitors out under the lock and stop
 * them only after it is released.
 */
#include "feedprobe/collection/host_monitor_registry.h"

#include <vector>

namespace feedprobe {
namespace {
constexpr uint32_t kRetryWindowMs = 3000;
}

using platform::ReaderLock;
using platform::WriterLock;

std::shared_ptr<HostMonitor> HostMonitorRegistry::Find(std::string_view host) {
  ReaderLock lock(&mutex_);
  auto found = monitors_.find(host);
  return found == monitors_.end() ? nullptr : found->second;
}

// Touches neither the map nor the lock, so several set-ups may run at once.
std::shared_ptr<HostMonitor> HostMonitorRegistry::CreateUnregistered(const std::string& host,
                                                                     const char* login,
                                                                     bool* ok) {
  auto monitor = std::make_shared<HostMonitor>(environment_);
  *ok = monitor->SetUp(host, login);
  return monitor;
}

std::shared_ptr<HostMonitor> HostMonitorRegistry::GetOrCreate(const std::string& host,
                                                              bool activation, const char* login,
                                                              std::optional<std::string>* failure) {
  // Set-up talks to the server: the registry is not locked meanwhile.
  {
    WriterLock lock(&mutex_);
    auto found = monitors_.find(host);
    if (found != monitors_.end()) return found->second;
    uint32_t now = environment_->Ticks();
    // Unsigned subtraction keeps this right across a tick wrap: last 0xFFFFFF00, now 0x100 gives
    // 512, which is within the window.
    bool refused = activation && host == last_attempt_host_ && now - last_attempt_tick_ <= kRetryWindowMs;
    last_attempt_tick_ = now;
    if (refused) return nullptr;
  }
  bool ok;
  std::shared_ptr<HostMonitor> monitor = CreateUnregistered(host, login, &ok);
  if (ok) {
    std::shared_ptr<const LoadedConfiguration> loaded = environment_->Loaded();
    if (loaded) monitor->SetDebug(loaded->debug_mode, loaded->debug_list_url, loaded->debug_data_url);
  } else {
    std::string text;
    // The error text is taken before Teardown, which may discard it.
    monitor->TakeLastError(text, true);
    if (failure != nullptr) *failure = text;
    monitor->Teardown();
  }
  std::shared_ptr<HostMonitor> registered;
  {
    WriterLock lock(&mutex_);
    // Only a failed set-up holds back the next activation for the host.
    if (!ok) {
      last_attempt_host_ = host;
      last_attempt_tick_ = environment_->Ticks();
      return nullptr;
    }
    // A successful set-up lifts the refusal window for this host.
    if (last_attempt_host_ == host) last_attempt_host_.clear();
    // Another thread may have registered the host meanwhile; the first one stays.
    registered = monitors_.emplace(host, monitor).first->second;
  }
  // The duplicate is torn down after the lock is released.
  if (registered != monitor) monitor->Teardown();
  return registered;
}

bool HostMonitorRegistry::Release(const std::string& host) {
  std::shared_ptr<HostMonitor> monitor;
  {
    WriterLock lock(&mutex_);
    auto found = monitors_.find(host);
    if (found == monitors_.end()) return false;
    // Moved out so that Retire runs without the lock.
    monitor = std::move(found->second);
    monitors_.erase(found);
  }
  monitor->Retire();
  return true;
}

void HostMonitorRegistry::Clear() {
  // Swapping leaves the registry empty at once, and teardown runs without the lock.
  decltype(monitors_) monitors;
  {
    WriterLock lock(&mutex_);
    monitors.swap(monitors_);
  }
  // Stop every thread first, then wait for them together.
  for (auto& [host, monitor] : monitors) monitor->RequestStop();
  for (auto& [host, monitor] : monitors) monitor->Teardown();
}

bool HostMonitorRegistry::Empty() {
  WriterLock lock(&mutex_);
  return monitors_.empty();
}

}  // namespace feedprobe
