#include "feedprobe/plugin/measurements.h"

#include <atomic>
#include <string>

#include "feedprobe/collection/host_monitor_registry.h"
#include "feedprobe/common/last_error_record.h"
#include "feedprobe/common/error_reporting.h"
#include "feedprobe/common/login_string.h"
#include "feedprobe/plugin/plugin_state.h"
#include "feedprobe/resources/string_table.h"
#include "platform/os/number.h"
#include "platform/os/mutex.h"
#include "platform/support/host_services.h"

namespace feedprobe {
namespace {


// Passes GetNewData's failure texts to the host once per distinct failure. Its lock is held
// only to read or write the record, never across the work of a call.
class HandOff {
 public:
  // Sets the record and takes its text (report-once) into *text.
  void Report(int32_t status, const std::string& failure, std::string* text) EXCLUDES(mutex_) {
    platform::MutexLock lock(&mutex_);
    clear_.store(false, std::memory_order_relaxed);
    record_.Set(status, failure.c_str());
    record_.Take(*text, true);
  }
  void ReportMessage(int32_t status, int32_t message, std::initializer_list<platform::MessageArg> arguments,
                     std::string* text) EXCLUDES(mutex_) {
    platform::MutexLock lock(&mutex_);
    clear_.store(false, std::memory_order_relaxed);
    ReportToRecord(record_, status, message, arguments);
    record_.Take(*text, true);
  }
  // After a delivered value. Most calls deliver one with the record clear already: they do
  // not take the lock that every host thread shares.
  void Clear() EXCLUDES(mutex_) {
    if (clear_.load(std::memory_order_acquire)) return;
    platform::MutexLock lock(&mutex_);
    record_.Set(FEEDPROBE_STATUS_OK, nullptr);
    clear_.store(true, std::memory_order_release);
  }

 private:
  platform::Mutex mutex_;
  LastErrorRecord record_ GUARDED_BY(mutex_);
  // Whether the record holds status 0 without a text; false after any Report.
  std::atomic<bool> clear_{false};
};

HandOff& HandOffRecord() {
  static HandOff hand_off;
  return hand_off;
}

// The decoded login string of an entry point's argument, released with the object.
class DecodedLogin {
 public:
  explicit DecodedLogin(const char* encoded)
      : text_(encoded ? DecodeLoginString(encoded, nullptr) : nullptr) {}
  ~DecodedLogin() { platform::SharedFree(text_); }
  DecodedLogin(const DecodedLogin&) = delete;
  DecodedLogin& operator=(const DecodedLogin&) = delete;
  const char* get() const { return text_; }

 private:
  char* text_;
};

std::string Text(const char* text) { return text ? text : ""; }
// The same without a copy, for GetNewData, which the host calls for every value.
std::string_view TextView(const char* text) { return text ? text : ""; }

// The status word and the value's time stamp of the host's sample record.
void StampRecord(SampleRecord* record, const ValueRecord& value) {
  record->status = FEEDPROBE_STATUS_OK;
  record->seconds = value.time.seconds;
  record->microseconds = value.time.microseconds;
}

}  // namespace

int32_t ActivateMeasurement(const char* identifier, const char* host, const char* encoded_login,
                            char* text, int32_t capacity) {
  return GuardEntryPoint(text, capacity, "(entry point ActivateMeasurement)",
                         FEEDPROBE_NO_HOST_MONITOR, [&]() -> int32_t {
    HostMonitorRegistry* registry = State().registry.get();
    if (registry == nullptr) return FEEDPROBE_NO_HOST_MONITOR;
    std::shared_ptr<HostMonitor> monitor;
    {
      DecodedLogin login(encoded_login);
      std::optional<std::string> failure;
      monitor = registry->GetOrCreate(Text(host), true, login.get(), &failure);
      if (!monitor) {
        // Inside the 3000 ms window nothing was tried and the buffer stays as it was.
        if (failure) CopyToFailureBuffer(text, capacity, *failure);
        return FEEDPROBE_NO_HOST_MONITOR;
      }
    }
    monitor->Activate(Text(identifier));
    return FEEDPROBE_OK;
  });
}

int32_t DeActivateMeasurement(const char* identifier, const char* host, char* text,
                              int32_t capacity) {
  return GuardEntryPoint(text, capacity, "(entry point DeactivateMeasurement)",
                         FEEDPROBE_HOST_FAILED, [&]() -> int32_t {
    HostMonitorRegistry* registry = State().registry.get();
    std::shared_ptr<HostMonitor> monitor = registry ? registry->Find(Text(host)) : nullptr;
    if (!monitor) {
      ReportError(text, capacity, kMsgHostNotRegistered,
                  {Text(host), "(entry point DeactivateMeasurement)"});
      return FEEDPROBE_HOST_FAILED;
    }
    if (monitor->Deactivate(Text(identifier))) registry->Release(Text(host));
    return FEEDPROBE_OK;
  });
}

int32_t GetNewData(const char* identifier, const char* host, SampleRecord* record, char* text,
                   int32_t capacity) {
  return GuardEntryPoint(text, capacity, "Retrieving data (entry point : GetNewData)",
                         FEEDPROBE_HOST_FAILED, [&]() -> int32_t {
    HandOff& hand_off = HandOffRecord();
    int32_t result = FEEDPROBE_HOST_FAILED;
    std::string working;
    HostMonitorRegistry* registry = State().registry.get();
    std::shared_ptr<HostMonitor> monitor = registry ? registry->Find(TextView(host)) : nullptr;
    if (!monitor) {
      hand_off.ReportMessage(FEEDPROBE_STATUS_HANDED_OFF, kMsgHostNotRegistered,
                             {Text(host), "GetNewData"}, &working);
    } else {
      ValueRecord value;
      std::string failure;
      switch (monitor->TakeNextValue(TextView(identifier), record ? &value : nullptr, &failure)) {
        case NextValue::kRequestSent:
          result = FEEDPROBE_NO_NEW_VALUE;
          break;
        case NextValue::kRequestFailed:
          result = FEEDPROBE_REQUEST_NOT_SENT;
          hand_off.Report(FEEDPROBE_STATUS_HANDED_OFF, failure, &working);
          break;
        case NextValue::kPassFailed:
          if (!failure.empty()) hand_off.Report(FEEDPROBE_STATUS_HANDED_OFF, failure, &working);
          break;
        case NextValue::kNoValue:
          result = FEEDPROBE_NO_NEW_VALUE;
          break;
        case NextValue::kNotANumber:
          // The value stays, so the next call reports it again.
          StampRecord(record, value);
          result = FEEDPROBE_NOT_A_NUMBER;
          hand_off.ReportMessage(FEEDPROBE_STATUS_NOT_A_NUMBER, kMsgEntryPointFailed,
                                 {value.text}, &working);
          break;
        case NextValue::kValue:
          StampRecord(record, value);
          // The C locale's conversion, without touching the process-wide locale.
          record->value = platform::ParseDoubleC(value.text.c_str());
          result = FEEDPROBE_OK;
          hand_off.Clear();
          break;
      }
      monitor->RequestSample();
    }
    if (result != FEEDPROBE_OK) CopyToFailureBuffer(text, capacity, working);
    return result;
  });
}

int32_t TestMachine(const char* host, const char* encoded_login, char* text, int32_t capacity) {
  return GuardEntryPoint(text, capacity, "(entry point TestMachine)", FEEDPROBE_TEST_FAILED,
                         [&]() -> int32_t {
    CopyToFailureBuffer(text, capacity, "");
    HostMonitorRegistry* registry = State().registry.get();
    if (registry == nullptr) return FEEDPROBE_TEST_FAILED;
    bool ok;
    std::shared_ptr<HostMonitor> monitor;
    {
      DecodedLogin login(encoded_login);
      monitor = registry->CreateUnregistered(Text(host), login.get(), &ok);
    }
    std::string list_failure;
    if (!ok) {
      std::string failure;
      monitor->TakeLastError(failure, true);
      CopyToFailureBuffer(text, capacity, failure);
    } else {
      try {
        ok = monitor->ListPass(&list_failure);
      } catch (...) {
        ReportError(text, capacity, kMsgEntryPointFailed, {"(entry point TestMachine)"});
      }
    }
    if (!ok && capacity > 0 && text != nullptr && text[0] == '\0') {
      // A failed set-up without a text: the list loader has recorded nothing yet.
      if (list_failure.empty()) list_failure = LoadResourceString(kStrUnspecifiedError);
      CopyToFailureBuffer(text, capacity, list_failure);
    }
    monitor->Teardown();
    return ok ? FEEDPROBE_OK : FEEDPROBE_TEST_FAILED;
  });
}

}  // namespace feedprobe
