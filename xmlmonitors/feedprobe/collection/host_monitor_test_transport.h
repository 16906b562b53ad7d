// An in-process transport for the host monitor's tests: it answers each target from a table,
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

#include "feedprobe/transport/monitor_transport.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"

namespace feedprobe::test_fakes {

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

class FakeTransport final : public IMonitorTransport, public platform::RefCount {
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
    return changed_.wait_for(lock, bound,
                             [&] { return CountLocked(verb, target) >= count; });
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

  HRESULT QueryInterface(const platform::IID& iid, void** object) override {
    if (object == nullptr) return platform::E_POINTER;
    if (iid == platform::IID_IUnknown || iid == platform::IID_IDispatch ||
        iid == IID_IMonitorTransport) {
      *object = static_cast<IMonitorTransport*>(this);
      AddRef();
      return platform::S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override { return AddRefImpl(); }
  platform::ULONG Release() override { return ReleaseImpl(); }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return platform::S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, platform::LCID, void**) override { return platform::E_NOTIMPL; }
  HRESULT GetIDsOfNames(const platform::IID&, platform::OLECHAR**, uint32_t, platform::LCID,
                        platform::DISPID*) override {
    return platform::E_NOTIMPL;
  }
  HRESULT Invoke(platform::DISPID, const platform::IID&, platform::LCID, uint16_t,
                 platform::DISPPARAMS*, VARIANT*, void*, uint32_t*) override {
    return platform::E_NOTIMPL;
  }

  HRESULT initialize(uint32_t) override { return platform::S_OK; }
  HRESULT shutdown(uint32_t) override { return platform::S_OK; }
  HRESULT connect(BSTR, int32_t, BSTR, BSTR, int32_t, OLE_HANDLE* connection) override {
    *connection = 1;
    return platform::S_OK;
  }
  HRESULT disconnect(OLE_HANDLE) override { return platform::S_OK; }

  HRESULT read(OLE_HANDLE, BSTR url, VARIANT* destination, int32_t* bytes_read) override {
    TransportAnswer answer = Serve(Verb::kRead, platform::BstrToUtf8(url), "");
    if (answer.fails) return platform::E_FAIL;
    platform::ComPtr<platform::IStream> stream;
    if (destination->vt != platform::VT_UNKNOWN ||
        platform::FAILED(destination->punkVal->QueryInterface(platform::IID_IStream,
                                                              stream.out_void())))
      return platform::E_INVALIDARG;
    stream->Write(answer.text.data(), static_cast<platform::ULONG>(answer.text.size()), nullptr);
    if (bytes_read != nullptr) *bytes_read = static_cast<int32_t>(answer.text.size());
    return platform::S_OK;
  }
  HRESULT write(OLE_HANDLE, BSTR url, VARIANT* source, VARIANT* response,
                int32_t* bytes_written) override {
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
  HRESULT getLastError(OLE_HANDLE, int32_t* error_code, BSTR* message) override {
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

}  // namespace feedprobe::test_fakes
