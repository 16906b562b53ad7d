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

// A step running this long counts as held by its server: the workers it leaves are too few,
// and a new one starts for the hosts that are due.
constexpr auto kStalledAfter = std::chrono::milliseconds(200);
// A worker idle this long ends, unless the base number is left.
constexpr auto kIdleEnd = std::chrono::seconds(10);
// How often the scheduler hands the wake-ups asked for with WakeSoon to the workers.
constexpr auto kWakeSoonPeriod = std::chrono::milliseconds(20);
// How long the end of the workers waits for each one.
constexpr uint32_t kWorkerEndWaitMs = 3000;

// The workers kept for steps that are not held. A step spends most of its time waiting for
// its server's answer, so many more than the processors keep them busy: with a server that
// answers in 20 ms, 32 workers run 1,600 data passes a second.
constexpr size_t kBaseWorkers = 32;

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

// Workers run the ready steps; the scheduler moves steps whose time has come to the ready
// queue and starts a worker when the ready steps have none.
struct SamplingWorkers::State {
  using Entry = Registration::Entry;
  struct Worker {
    platform::Thread thread;
    std::thread::id id;
    std::optional<Clock::time_point> step_started;  // none while it has no step
    bool ended = false;
  };

  std::mutex mutex;
  std::condition_variable work;      // workers wait here for ready steps
  std::condition_variable schedule;  // the scheduler waits here for times and busy workers
  // Wake-ups asked for with WakeSoon; a lock of their own, which no step ever holds.
  std::mutex soon_mutex;
  std::vector<std::shared_ptr<Entry>> soon;
  size_t registered = 0;  // entries not finished; the scheduler ticks only while there are any
  std::deque<std::shared_ptr<Entry>> ready;
  // Due times of entries; one whose own due time no longer matches is left over and skipped.
  std::multimap<Clock::time_point, std::shared_ptr<Entry>> timers;
  std::vector<std::shared_ptr<Worker>> workers;  // each also held by its thread
  platform::Thread scheduler;
  std::thread::id scheduler_id;
  const size_t base_workers = kBaseWorkers;
  size_t idle = 0;
  size_t running_workers = 0;
  bool stopping = false;

  // Puts an entry in the ready queue for a worker. Called under the lock.
  void Queue(const std::shared_ptr<Entry>& entry, const std::shared_ptr<State>& self) {
    entry->queued = true;
    entry->due.reset();
    ready.push_back(entry);
    ProvideWorkers(self);
  }

  // Wakes an idle worker for the ready steps, or starts one when the workers that are not
  // held by a slow server are fewer than the base; otherwise the scheduler looks again when
  // the next step counts as held. Called under the lock.
  void ProvideWorkers(const std::shared_ptr<State>& self) {
    if (stopping || ready.empty()) return;
    if (idle > 0) {
      work.notify_one();
      return;
    }
    Clock::time_point now = Clock::now();
    size_t stalled = 0;
    for (const std::shared_ptr<Worker>& worker : workers) {
      if (!worker->ended && worker->step_started && now - *worker->step_started >= kStalledAfter)
        ++stalled;
    }
    if (running_workers - stalled >= base_workers) {
      schedule.notify_one();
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
    if (!worker->thread.Start([self, worker] { RunWorker(self, worker.get()); })) {
      --running_workers;
      return;
    }
    workers.push_back(worker);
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

  // When the scheduler must look next: the first timer, and while ready steps wait for a
  // worker, the moment the oldest running step counts as held.
  Clock::time_point NextLook() const {
    Clock::time_point next = Clock::time_point::max();
    if (!timers.empty()) next = timers.begin()->first;
    if (!ready.empty() && idle == 0) {
      for (const std::shared_ptr<Worker>& worker : workers) {
        if (!worker->ended && worker->step_started)
          next = std::min(next, *worker->step_started + kStalledAfter);
      }
    }
    return next;
  }

  // Makes an entry's next step run now, or right after the one that runs. Called under the lock.
  void WakeEntry(const std::shared_ptr<Entry>& entry, const std::shared_ptr<State>& self) {
    if (entry->finished) return;
    if (entry->running) {
      entry->woken = true;
    } else if (!entry->queued) {
      Queue(entry, self);
    }
  }

  static void RunScheduler(std::shared_ptr<State> self) {
    State& state = *self;
    std::unique_lock<std::mutex> lock(state.mutex);
    state.scheduler_id = std::this_thread::get_id();
    std::vector<std::shared_ptr<Entry>> soon;
    while (!state.stopping) {
      {
        std::lock_guard<std::mutex> soon_lock(state.soon_mutex);
        soon.swap(state.soon);
      }
      for (const std::shared_ptr<Entry>& entry : soon) state.WakeEntry(entry, self);
      soon.clear();
      state.MoveDue(Clock::now());
      state.ProvideWorkers(self);
      Clock::time_point next = state.NextLook();
      if (state.registered > 0) next = std::min(next, Clock::now() + kWakeSoonPeriod);
      if (next == Clock::time_point::max()) {
        state.schedule.wait(lock);
      } else {
        state.schedule.wait_until(lock, next);
      }
    }
  }

  static void RunWorker(std::shared_ptr<State> self, Worker* record) {
    platform::CoInitializeEx(nullptr, platform::COINIT_APARTMENTTHREADED);
    State& state = *self;
    std::unique_lock<std::mutex> lock(state.mutex);
    record->id = std::this_thread::get_id();
    auto idle_since = Clock::now();
    for (;;) {
      if (!state.ready.empty()) {
        std::shared_ptr<Entry> entry = std::move(state.ready.front());
        state.ready.pop_front();
        if (!state.ready.empty()) state.ProvideWorkers(self);
        entry->queued = false;
        entry->running = true;
        entry->woken = false;
        record->step_started = Clock::now();
        SamplingJob* job = entry->job.get();
        lock.unlock();
        uint32_t next = job->Step();
        lock.lock();
        record->step_started.reset();
        entry->running = false;
        if (next == SamplingJob::kFinished) {
          entry->finished = true;
          --state.registered;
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
          // The scheduler waits for a later time: it must look again.
          auto timer = state.timers.emplace(*entry->due, entry);
          if (timer == state.timers.begin()) state.schedule.notify_one();
        }
        idle_since = Clock::now();
        continue;
      }
      if (state.stopping) break;
      auto idle_end = idle_since + kIdleEnd;
      if (Clock::now() >= idle_end && state.running_workers > state.base_workers) break;
      ++state.idle;
      state.work.wait_until(lock, idle_end);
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

SamplingWorkers::SamplingWorkers() : state_(std::make_shared<State>()) {
  state_->scheduler.Start([state = state_] { State::RunScheduler(state); });
}

SamplingWorkers::~SamplingWorkers() {
  std::vector<std::shared_ptr<State::Worker>> workers;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->work.notify_all();
    state_->schedule.notify_all();
    workers = std::move(state_->workers);
  }
  // The last host monitor may end on a worker or the scheduler, which then lets its own
  // thread run out.
  bool own_scheduler = false;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    own_scheduler = state_->scheduler_id == std::this_thread::get_id();
  }
  if (own_scheduler || !state_->scheduler.Join(kWorkerEndWaitMs)) state_->scheduler.Abandon();
  for (std::shared_ptr<State::Worker>& worker : workers) {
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
    if (state_->registered++ == 0) state_->schedule.notify_one();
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
  state_->WakeEntry(entry_, state_);
}

void SamplingWorkers::Registration::WakeSoon() {
  std::lock_guard<std::mutex> lock(state_->soon_mutex);
  state_->soon.push_back(entry_);
}

bool SamplingWorkers::Registration::WaitFinished(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return entry_->finished_signal.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                          [&] { return entry_->finished; });
}

}  // namespace feedprobe
