#include "feedprobe/collection/sampling_workers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/os/thread.h"

namespace feedprobe {
namespace {

using Clock = std::chrono::steady_clock;

// A worker idle this long ends, unless it is one of the last few.
constexpr auto kIdleEnd = std::chrono::seconds(10);
constexpr size_t kLastWorkers = 2;
// How long the end of the workers waits for each one.
constexpr uint32_t kWorkerEndWaitMs = 3000;

}  // namespace

struct SamplingWorkers::Registration::Entry {
  std::shared_ptr<SamplingJob> job;  // let go when the job has finished
  bool running = false;
  bool queued = false;   // waits in the ready queue
  bool woken = false;    // woken while its step ran
  bool finished = false;
  std::optional<Clock::time_point> due;  // its timer; none when it has none
  std::condition_variable finished_signal;
};

struct SamplingWorkers::State {
  using Entry = Registration::Entry;
  struct Worker {
    platform::Thread thread;
    std::thread::id id;
    bool ended = false;
  };

  std::mutex mutex;
  std::condition_variable work;
  std::deque<std::shared_ptr<Entry>> ready;
  // Due times of entries; one whose own due time no longer matches is left over and skipped.
  std::multimap<Clock::time_point, std::shared_ptr<Entry>> timers;
  std::vector<std::shared_ptr<Worker>> workers;  // each also held by its thread
  size_t idle = 0;
  size_t running_workers = 0;
  bool stopping = false;

  // Puts an entry in the ready queue and makes sure a worker takes it: an idle one, or a new
  // one when every worker is busy. Called under the lock.
  void Queue(const std::shared_ptr<Entry>& entry, const std::shared_ptr<State>& self) {
    entry->queued = true;
    entry->due.reset();
    ready.push_back(entry);
    ProvideWorkers(self, 0);
  }

  // Wakes or starts workers so that every ready entry has one and, while entries wait for
  // their time, one worker that is not running a step watches the timers (the others may all
  // be held by slow servers). busy_taker: 1 when the calling worker takes a ready entry itself.
  void ProvideWorkers(const std::shared_ptr<State>& self, size_t busy_taker) {
    if (stopping) return;
    size_t needed = ready.size() - busy_taker + (timers.empty() ? 0 : 1);
    if (needed <= idle) {
      if (ready.size() > busy_taker) work.notify_one();
      return;
    }
    // Workers that ended by themselves are joined before a new one starts.
    workers.erase(std::remove_if(workers.begin(), workers.end(),
                                 [](const std::shared_ptr<Worker>& worker) {
                                   if (!worker->ended) return false;
                                   worker->thread.Join(kWorkerEndWaitMs);
                                   return true;
                                 }),
                  workers.end());
    auto worker = std::make_shared<Worker>();
    ++running_workers;
    if (!worker->thread.Start([self, worker] { Run(self, worker.get()); })) {
      --running_workers;
      return;
    }
    workers.push_back(std::move(worker));
  }

  // Moves the entries whose time has come to the ready queue. Called under the lock.
  void MoveDue(Clock::time_point now) {
    while (!timers.empty() && timers.begin()->first <= now) {
      auto node = timers.extract(timers.begin());
      std::shared_ptr<Entry>& entry = node.mapped();
      if (entry->due && *entry->due == node.key() && !entry->queued && !entry->running &&
          !entry->finished) {
        entry->due.reset();
        entry->queued = true;
        ready.push_back(entry);
      }
    }
  }

  static void Run(std::shared_ptr<State> self, Worker* record) {
    platform::CoInitializeEx(nullptr, platform::COINIT_APARTMENTTHREADED);
    State& state = *self;
    std::unique_lock<std::mutex> lock(state.mutex);
    record->id = std::this_thread::get_id();
    auto idle_since = Clock::now();
    for (;;) {
      state.MoveDue(Clock::now());
      if (!state.ready.empty()) {
        state.ProvideWorkers(self, 1);
        std::shared_ptr<Entry> entry = std::move(state.ready.front());
        state.ready.pop_front();
        entry->queued = false;
        entry->running = true;
        entry->woken = false;
        SamplingJob* job = entry->job.get();
        lock.unlock();
        uint32_t next = job->Step();
        lock.lock();
        entry->running = false;
        if (next == SamplingJob::kFinished) {
          entry->finished = true;
          entry->finished_signal.notify_all();
          // The job may be the last hold on its owner, whose end must not run under the lock.
          std::shared_ptr<SamplingJob> finished_job = std::move(entry->job);
          lock.unlock();
          finished_job.reset();
          lock.lock();
        } else if (entry->woken || next == 0) {
          state.Queue(entry, self);
        } else if (next != SamplingJob::kUntilWoken) {
          entry->due = Clock::now() + std::chrono::milliseconds(next);
          // A worker that waits for a later time must look again.
          if (state.timers.emplace(*entry->due, entry) == state.timers.begin()) {
            state.work.notify_one();
          }
        }
        idle_since = Clock::now();
        continue;
      }
      if (state.stopping) break;
      auto idle_end = idle_since + kIdleEnd;
      // One that ends never leaves waiting entries without a watcher.
      if (Clock::now() >= idle_end && state.running_workers > kLastWorkers &&
          (state.timers.empty() || state.idle > 0)) {
        break;
      }
      auto until = state.timers.empty() ? idle_end : std::min(idle_end, state.timers.begin()->first);
      ++state.idle;
      state.work.wait_until(lock, until);
      --state.idle;
    }
    record->ended = true;
    --state.running_workers;
    lock.unlock();
    platform::CoUninitialize();
  }
};

std::shared_ptr<SamplingWorkers> SamplingWorkers::Shared() {
  static std::mutex mutex;
  static std::weak_ptr<SamplingWorkers> shared;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<SamplingWorkers> workers = shared.lock();
  if (!workers) {
    workers = std::make_shared<SamplingWorkers>();
    shared = workers;
  }
  return workers;
}

SamplingWorkers::SamplingWorkers() : state_(std::make_shared<State>()) {}

SamplingWorkers::~SamplingWorkers() {
  std::vector<std::shared_ptr<State::Worker>> workers;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->work.notify_all();
    workers = std::move(state_->workers);
  }
  for (std::shared_ptr<State::Worker>& worker : workers) {
    // The last host monitor may end on a worker, which then lets its own thread run out.
    bool own_thread = false;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      own_thread = worker->id == std::this_thread::get_id();
    }
    if (own_thread || !worker->thread.Join(kWorkerEndWaitMs)) worker->thread.Abandon();
  }
}

std::unique_ptr<SamplingWorkers::Registration> SamplingWorkers::Add(
    std::shared_ptr<SamplingJob> job) {
  auto entry = std::make_shared<Registration::Entry>();
  entry->job = std::move(job);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->Queue(entry, state_);
  }
  return std::unique_ptr<Registration>(new Registration(state_, std::move(entry)));
}

SamplingWorkers::Registration::Registration(std::shared_ptr<State> state,
                                            std::shared_ptr<Entry> entry)
    : state_(std::move(state)), entry_(std::move(entry)) {}

SamplingWorkers::Registration::~Registration() = default;

void SamplingWorkers::Registration::Wake() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (entry_->finished) return;
  if (entry_->running) {
    entry_->woken = true;
  } else if (!entry_->queued) {
    state_->Queue(entry_, state_);
  }
}

bool SamplingWorkers::Registration::WaitFinished(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return entry_->finished_signal.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                          [&] { return entry_->finished; });
}

}  // namespace feedprobe
