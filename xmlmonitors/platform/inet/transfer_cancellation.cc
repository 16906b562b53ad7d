#include "platform/inet/transfer_cancellation.h"

#include <algorithm>
#include <utility>

#include "platform/support/thread_pointer.h"

namespace platform::inet {
namespace {

// The innermost scope's token of each thread.
ThreadPointer<std::shared_ptr<TransferCancellationToken>>& BoundToken() {
  static ThreadPointer<std::shared_ptr<TransferCancellationToken>> bound;
  return bound;
}

}  // namespace

void TransferCancellationToken::Cancel() {
  cancelled_.store(true);
  std::lock_guard<std::mutex> lock(mutex_);
  for (Waker* waker : wakers_) waker->Wake();
}

void TransferCancellationToken::Register(Waker* waker) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakers_.push_back(waker);
}

void TransferCancellationToken::Unregister(Waker* waker) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakers_.erase(std::remove(wakers_.begin(), wakers_.end(), waker), wakers_.end());
}

TransferCancellationScope::TransferCancellationScope(
    std::shared_ptr<TransferCancellationToken> token)
    : token_(std::move(token)), previous_(BoundToken().Get()) {
  BoundToken().Set(&token_);
}

TransferCancellationScope::~TransferCancellationScope() { BoundToken().Set(previous_); }

std::shared_ptr<TransferCancellationToken> CurrentTransferCancellation() {
  const std::shared_ptr<TransferCancellationToken>* bound = BoundToken().Get();
  return bound == nullptr ? nullptr : *bound;
}

}  // namespace platform::inet
