// A pointer of each thread's own, kept in a thread-local slot of the system instead of C++
// thread_local storage: a library loaded at run time then needs no dynamic TLS block, whose
// records some leak checkers misread when the library is loaded more than once. The slot is
// freed with the object; what the pointers point to belongs to the callers.
#pragma once

#include <cstdint>

#include "platform/support/thread_local_slots.h"

namespace platform {

template <typename T>
class ThreadPointer {
 public:
  ThreadPointer() : index_(SlotAlloc(nullptr)) {}
  ~ThreadPointer() { SlotFree(index_); }
  ThreadPointer(const ThreadPointer&) = delete;
  ThreadPointer& operator=(const ThreadPointer&) = delete;

  // The calling thread's pointer; null when it stored none (or no slot was left).
  T* Get() const { return index_ < 0 ? nullptr : static_cast<T*>(SlotGet(index_)); }
  void Set(T* value) {
    if (index_ >= 0) SlotSet(index_, value);
  }

 private:
  int32_t index_;
};

}  // namespace platform
