// The environment of a host monitor under test: a clock the test moves by hand, a time of day
// it sets, the monitor configuration as a key->value table, a settable sampling rate and a
// loaded configuration the test builds. The sampling thread reads the rate once at every
// wake-up, so counting those reads tells the test when a wake-up was handled.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "feedprobe/collection/monitor_environment.h"

namespace testing_support {

class FakeEnvironment final : public feedprobe::MonitorEnvironment {
 public:
  void SetTicks(uint32_t ticks) { ticks_.store(ticks); }
  void Advance(uint32_t ms) { ticks_.fetch_add(ms); }
  void SetTimeOfDay(platform::TimeOfDayValue time) {
    std::lock_guard lock(mutex_);
    time_of_day_ = time;
  }
  void SetRate(uint32_t ms) { rate_.store(ms); }
  void Set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    configuration_[key] = value;
  }
  void SetLoaded(std::shared_ptr<const feedprobe::LoadedConfiguration> loaded) {
    std::lock_guard lock(mutex_);
    loaded_ = std::move(loaded);
  }

  uint64_t rate_reads() const {
    std::lock_guard lock(mutex_);
    return rate_reads_;
  }
  // True once the rate was read that many times in all; false after the bound.
  bool WaitForRateReads(uint64_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return rate_read_.wait_for(lock, bound, [&] { return rate_reads_ >= count; });
  }

  uint32_t Ticks() const override { return ticks_.load(); }
  platform::TimeOfDayValue TimeOfDay() const override {
    std::lock_guard lock(mutex_);
    return time_of_day_;
  }
  std::string ConfigurationPath() const override { return "/nonexistent/monitor.ini"; }
  std::string ConfigString(const char* key, const std::string& default_value) const override {
    std::lock_guard lock(mutex_);
    auto entry = configuration_.find(key);
    return entry == configuration_.end() ? default_value : entry->second;
  }
  int32_t ConfigInt(const char* key, int32_t default_value) const override {
    std::lock_guard lock(mutex_);
    auto entry = configuration_.find(key);
    return entry == configuration_.end() ? default_value : std::atoi(entry->second.c_str());
  }
  std::shared_ptr<const feedprobe::LoadedConfiguration> Loaded() const override {
    std::lock_guard lock(mutex_);
    return loaded_;
  }
  uint32_t SamplingRate() const override {
    std::lock_guard lock(mutex_);
    ++rate_reads_;
    rate_read_.notify_all();
    return rate_.load();
  }
  feedprobe::StartPullhubFunction StartPullhub() const override { return nullptr; }
  bool MeasureCurrentValue() const override { return measure_current_value_.load(); }
  void SetMeasureCurrentValue(bool on) override { measure_current_value_.store(on); }
  std::string DialogTitle() const override { return "Monitor"; }
  std::string MonitorTypeString() const override { return "Test monitor"; }
  void SetDialogSettings(const std::string&, const std::string&) override {}

 private:
  std::atomic<uint32_t> ticks_{0};
  std::atomic<uint32_t> rate_{3000};
  std::atomic<bool> measure_current_value_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable rate_read_;
  mutable uint64_t rate_reads_ = 0;
  platform::TimeOfDayValue time_of_day_;
  std::map<std::string, std::string> configuration_;
  std::shared_ptr<const feedprobe::LoadedConfiguration> loaded_;
};

}  // namespace testing_support
