// Threads on Windows: _beginthreadex (which sets up the C runtime for the thread), and a
// timed join that is a wait on the thread's handle.
#include <windows.h>
#include <process.h>

#include <utility>

#include "platform/os/thread.h"

namespace platform {
namespace {

unsigned __stdcall RunBody(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return 0;
}

}  // namespace

Thread::~Thread() { Join(INFINITE); }

bool Thread::Start(std::function<void()> body) {
  if (handle_ != nullptr) return false;
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  uintptr_t handle = _beginthreadex(nullptr, 0, &RunBody, owned.get(), 0, nullptr);
  if (handle == 0) return false;
  owned.release();  // the thread owns its body now
  handle_ = reinterpret_cast<void*>(handle);
  return true;
}

bool Thread::Join(uint32_t timeout_ms) {
  if (handle_ == nullptr) return true;
  if (WaitForSingleObject(handle_, timeout_ms) != WAIT_OBJECT_0) return false;
  CloseHandle(handle_);
  handle_ = nullptr;
  return true;
}

void Thread::Abandon() {
  if (handle_ == nullptr) return;
  CloseHandle(handle_);  // the thread runs on; only the handle goes
  handle_ = nullptr;
}

}  // namespace platform
