// An in-process transport for unit tests: it answers each target from a table,
// records every request in order, and can hold the requests for one target until the test
// lets them go, so that a test sees what runs while a transfer is under way.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/variant.h"
#include "support/transport_object.h"

namespace testing_support {

enum class Verb { kRead, kWrite };

struct TransportRequest {
  Verb verb;
  std::string target;
  std::string body;  // the posted text of a write
};

// A body (the document of a read, the reply of a write) or a failed transfer, whose text the
// requesting thread then gets from getLastError.
struct TransportAnswer {
  bool fails = false;
  std::string text;
};
inline TransportAnswer Body(std::string text) { return {false, std::move(text)}; }
inline TransportAnswer Failure(std::string text) { return {true, std::move(text)}; }

class FakeTransport final : public TransportObject {
 public:
  static platform::ComPtr<FakeTransport> Create() {
    return platform::ComPtr<FakeTransport>::Adopt(new FakeTransport());
  }

  // The answers for a target, one per request in turn; the last one repeats.
  void Answer(const std::string& target, std::vector<TransportAnswer> answers) {
    std::lock_guard lock(mutex_);
    answers_[target] = {std::move(answers), 0};
  }
  // Requests for the target wait from now on until Release.
  void Hold(const std::string& target) {
    std::lock_guard lock(mutex_);
    held_target_ = target;
  }
  // Lets every held request go, now and later.
  void ReleaseHeld() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // True once a request for the held target waits; false after the bound.
  bool WaitUntilHeld(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return waiting_ > 0; });
  }
  // True once that many requests of the verb for the target arrived; false after the bound.
  bool WaitForRequests(Verb verb, const std::string& target, size_t count,
                       std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return CountLocked(verb, target) >= count; });
  }
  std::vector<TransportRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  size_t Count(Verb verb, const std::string& target) const {
    std::lock_guard lock(mutex_);
    return CountLocked(verb, target);
  }
  void ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

  platform::HRESULT initialize(uint32_t) override { return platform::S_OK; }
  platform::HRESULT shutdown(uint32_t) override { return platform::S_OK; }
  platform::HRESULT connect(platform::BSTR, int32_t, platform::BSTR, platform::BSTR, int32_t,
                            feedprobe::OLE_HANDLE* connection) override {
    *connection = 1;
    return platform::S_OK;
  }
  platform::HRESULT disconnect(feedprobe::OLE_HANDLE) override { return platform::S_OK; }

  platform::HRESULT read(feedprobe::OLE_HANDLE, platform::BSTR url, platform::VARIANT* destination,
                         int32_t* bytes_read) override {
    TransportAnswer answer = Serve(Verb::kRead, platform::BstrToUtf8(url), "");
    if (answer.fails) return platform::E_FAIL;
    platform::ComPtr<platform::IStream> stream;
    if (destination->vt != platform::VT_UNKNOWN ||
        platform::FAILED(
            destination->punkVal->QueryInterface(platform::IID_IStream, stream.out_void())))
      return platform::E_INVALIDARG;
    stream->Write(answer.text.data(), static_cast<platform::ULONG>(answer.text.size()), nullptr);
    if (bytes_read != nullptr) *bytes_read = static_cast<int32_t>(answer.text.size());
    return platform::S_OK;
  }
  platform::HRESULT write(feedprobe::OLE_HANDLE, platform::BSTR url, platform::VARIANT* source,
                          platform::VARIANT* response, int32_t* bytes_written) override {
    std::string body =
        source->vt == platform::VT_BSTR ? platform::BstrToUtf8(source->bstrVal) : std::string();
    TransportAnswer answer = Serve(Verb::kWrite, platform::BstrToUtf8(url), body);
    if (answer.fails) return platform::E_FAIL;
    if (response != nullptr) {
      platform::VariantClear(response);
      response->vt = platform::VT_BSTR;
      response->bstrVal = platform::BstrFromUtf8(answer.text);
    }
    if (bytes_written != nullptr) *bytes_written = static_cast<int32_t>(body.size());
    return platform::S_OK;
  }
  // The calling thread's latest failure, as the real transport keeps it.
  platform::HRESULT getLastError(feedprobe::OLE_HANDLE, int32_t* error_code,
                                 platform::BSTR* message) override {
    std::lock_guard lock(mutex_);
    auto failure = failures_.find(std::this_thread::get_id());
    if (error_code != nullptr) *error_code = failure == failures_.end() ? 0 : 1;
    if (message != nullptr)
      *message = platform::BstrFromUtf8(failure == failures_.end() ? "" : failure->second);
    return platform::S_OK;
  }

 private:
  FakeTransport() = default;

  struct Answers {
    std::vector<TransportAnswer> list;
    size_t next = 0;
  };

  // Records the request, waits while its target is held, and gives the answer.
  TransportAnswer Serve(Verb verb, const std::string& target, const std::string& body) {
    std::unique_lock lock(mutex_);
    requests_.push_back({verb, target, body});
    changed_.notify_all();
    if (held_target_ && *held_target_ == target && !released_) {
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      --waiting_;
    }
    TransportAnswer answer = Failure("no answer for " + target);
    auto entry = answers_.find(target);
    if (entry != answers_.end() && !entry->second.list.empty()) {
      Answers& answers = entry->second;
      answer = answers.list[std::min(answers.next, answers.list.size() - 1)];
      ++answers.next;
    }
    if (answer.fails) failures_[std::this_thread::get_id()] = answer.text;
    return answer;
  }
  size_t CountLocked(Verb verb, const std::string& target) const {
    size_t count = 0;
    for (const TransportRequest& request : requests_)
      if (request.verb == verb && request.target == target) ++count;
    return count;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TransportRequest> requests_;
  std::map<std::string, Answers> answers_;
  std::map<std::thread::id, std::string> failures_;
  std::optional<std::string> held_target_;
  bool released_ = false;
  int waiting_ = 0;
};

}  // namespace testing_support
