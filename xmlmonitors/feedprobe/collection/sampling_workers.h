// The threads that run the sampling steps of all host monitors. A host's step runs on
// whichever worker is free, never two of one host at once; a host that is due while every
// worker is busy (a slow server holds one) gets a new worker, so no host waits for another
// host's server. Workers that stay idle for a while end, down to a few.
#pragma once

#include <cstdint>
#include <memory>

namespace feedprobe {

// What a worker runs: one step of a host's sampling.
class SamplingJob {
 public:
  // Returned by Step: the host wants no step until woken, or never again.
  static constexpr uint32_t kUntilWoken = 0xFFFFFFFFu;
  static constexpr uint32_t kFinished = 0xFFFFFFFEu;

  // Runs one step on a worker; returns the milliseconds until the next one, kUntilWoken or
  // kFinished. A wake-up that comes while the step runs makes the next step run at once.
  virtual uint32_t Step() = 0;

 protected:
  ~SamplingJob() = default;
};

class SamplingWorkers {
 public:
  // The workers of the process, shared by every host monitor; they end when the last holder
  // lets them go.
  static std::shared_ptr<SamplingWorkers> Shared();

  SamplingWorkers();
  ~SamplingWorkers();
  SamplingWorkers(const SamplingWorkers&) = delete;
  SamplingWorkers& operator=(const SamplingWorkers&) = delete;

  // A job's place with the workers; held by its owner.
  class Registration;
  // Adds a job and runs its first step soon.
  std::unique_ptr<Registration> Add(std::shared_ptr<SamplingJob> job);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class SamplingWorkers::Registration {
 public:
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  // Makes the job's next step run now (or right after a step that is running).
  void Wake();
  // The same within 20 ms, handed to the scheduler: the caller never waits for a
  // thread to be woken, which costs more than the rest of a GetNewData call.
  void WakeSoon();
  // Waits up to timeout_ms for a step to return kFinished; true when it has.
  bool WaitFinished(uint32_t timeout_ms);

  struct Entry;

 private:
  friend class SamplingWorkers;
  Registration(std::shared_ptr<State> state, std::shared_ptr<Entry> entry);
  std::shared_ptr<State> state_;
  std::shared_ptr<Entry> entry_;
};

}  // namespace feedprobe
