#include "driver/files_in_flight.h"
#include "platform/file_status.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace densitor {

namespace {

// Indexes started ahead of the one being delivered, per worker: enough to keep every worker busy
// while a slow file holds up the delivery for a moment.
constexpr int32_t kWindowPerWorker = 4;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

class Pool {
 public:
  // A pool for the indexes from `start` on; those before it are all delivered.
  Pool(int32_t start, int32_t count, int32_t window, const InFlightJob& job)
      : start_(start),
        count_(count),
        window_(window),
        job_(job),
        slots_(static_cast<std::size_t>(window)),
        next_(start),
        entered_(start),
        delivered_(start) {}

  void Work() {
    for (;;) {
      int32_t i = 0;
      platform::FileId identity;
      KnownFile kind = KnownFile::Unknown;
      bool entered = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitAsWorker(lock, [&] { return next_ >= count_ || next_ < delivered_ + window_; });
        if (next_ >= count_ || Stopping()) {
          // The delivery may wait for an index nobody starts now.
          delivererChanged_.notify_one();
          return;
        }
        i = next_++;
        SlotOf(i) = Slot{};
        SlotOf(i).index = i;
        if (job_.known) kind = job_.known(i, identity);
        // Indexes are taken in order under the lock, so an index whose file is known at once
        // is entered here, without waiting for anything.
        if (kind != KnownFile::Unknown && entered_ == i) {
          Enter(i, kind == KnownFile::Identified, identity);
          entered = true;
        }
      }
      if (!entered) {
        // Identities are entered in index order, so an index always sees every earlier one that
        // names the same file, and waits until that one is done.
        const bool known =
            kind == KnownFile::Unknown ? job_.identify(i, identity) : kind == KnownFile::Identified;
        std::unique_lock<std::mutex> lock(mutex_);
        WaitAsWorker(lock, [&] { return entered_ == i; });
        Enter(i, known, identity);
      }
      if (SlotOf(i).known) {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitAsWorker(lock, [&] { return !EarlierInFlight(i, identity); });
      }
      const std::optional<CorrectionOutcome> outcome = job_.check(i);
      bool wakeDeliverer = false;
      bool wakeWorkers = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& slot = SlotOf(i);
        slot.outcome = outcome;
        slot.done = true;
        wakeDeliverer = delivererWaitsFor_ == i;
        wakeWorkers = slot.known && workersWaiting_ > 0;  // a later name of the file may wait
      }
      if (wakeDeliverer) delivererChanged_.notify_one();
      if (wakeWorkers) workersChanged_.notify_all();
    }
  }

  void Deliver() {
    for (int32_t i = start_; i < count_; ++i) {
      std::optional<CorrectionOutcome> outcome;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!Done(i)) {
          // What was delivered goes out before the wait, not after it.
          lock.unlock();
          if (job_.pause) job_.pause();
          lock.lock();
          delivererWaitsFor_ = i;
          // An index not started once the run stops is never started: the delivery ends there.
          delivererChanged_.wait(lock, [&] { return Done(i) || (i >= next_ && Stopping()); });
          delivererWaitsFor_ = -1;
          if (!Done(i)) return;  // what was delivered went out before the wait
        }
        outcome = SlotOf(i).outcome;
      }
      if (job_.deliver(i, outcome) && job_.pause) job_.pause();
      bool wakeWorkers = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        delivered_ = i + 1;
        wakeWorkers = workersWaiting_ > 0;
      }
      if (wakeWorkers) workersChanged_.notify_all();
    }
    if (job_.pause) job_.pause();
  }

 private:
  struct Slot {
    int32_t index = -1;
    bool known = false;
    platform::FileId identity;
    bool done = false;
    std::optional<CorrectionOutcome> outcome;
  };

  Slot& SlotOf(int32_t i) { return slots_[static_cast<std::size_t>(i % window_)]; }
  bool Done(int32_t i) { return SlotOf(i).index == i && SlotOf(i).done; }

  // Waits on the workers' condition; the others wake the workers only while one of them waits, so
  // a run in which nobody waits makes no wake-up calls at all.
  template <typename Ready>
  void WaitAsWorker(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) {
      ++workersWaiting_;
      workersChanged_.wait(lock);
      --workersWaiting_;
    }
  }

  // Enters index i's identity (the lock held); the next index may then enter its own.
  void Enter(int32_t i, bool known, const platform::FileId& identity) {
    SlotOf(i).known = known;
    SlotOf(i).identity = identity;
    ++entered_;
    if (workersWaiting_ > 0) workersChanged_.notify_all();
  }

  bool Stopping() const { return job_.stop && job_.stop(); }

  // Whether an index before i that names the same file is still in flight: being checked, or
  // done and not delivered yet (a writer holds the file's lock until its line is out). Everything
  // from delivered_ to i lies inside the window.
  bool EarlierInFlight(int32_t i, const platform::FileId& identity) {
    for (int32_t j = delivered_; j < i; ++j) {
      const Slot& slot = SlotOf(j);
      if (slot.index == j && slot.known && slot.identity == identity) return true;
    }
    return false;
  }

  const int32_t start_;
  const int32_t count_;
  const int32_t window_;
  const InFlightJob& job_;
  std::mutex mutex_;
  std::condition_variable workersChanged_;    // for workers: room in the window, entries, files done
  std::condition_variable delivererChanged_;  // for the calling thread: the index it waits for is done
  std::vector<Slot> slots_;
  int32_t next_;       // the next index to start
  int32_t entered_;    // indexes whose identity is entered
  int32_t delivered_;  // indexes handed on
  int32_t workersWaiting_ = 0;
  int32_t delivererWaitsFor_ = -1;  // the index the calling thread waits for, -1 when it does not
};

// Runs the indexes from `start` on with up to `workers` threads; false when fewer than two are
// worth starting or the system gives none, and nothing was run.
bool RunPool(int32_t start, int32_t count, int workers, const InFlightJob& job) {
  const int32_t left = count - start;
  const int32_t threads = workers < left ? workers : left;
  if (threads <= 1) return false;
  Pool pool(start, count, threads * kWindowPerWorker, job);
  std::vector<std::thread> started;
  for (int32_t k = 0; k < threads; ++k) {
    try {
      started.emplace_back([&pool] { pool.Work(); });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: fewer files in flight
    }
  }
  if (started.empty()) return false;
  pool.Deliver();
  for (std::thread& thread : started) thread.join();
  return true;
}

}  // namespace

int ParseWorkerCount(const char* text) {
  if (text == nullptr) return kGrowWhenFilesWait;
  const char* c = text;
  while (IsBlank(*c)) ++c;
  int value = 0;
  const char* digits = c;
  for (; *c >= '0' && *c <= '9'; ++c) {
    value = value * 10 + (*c - '0');
    if (value > kMaxWorkers) return kGrowWhenFilesWait;
  }
  if (c == digits) return kGrowWhenFilesWait;
  while (IsBlank(*c)) ++c;
  if (*c != '\0' || value < 1) return kGrowWhenFilesWait;
  return value;
}

int WorkerCountFromEnvironment() { return ParseWorkerCount(std::getenv(kWorkersVariable)); }

void RunFilesInFlight(int32_t count, int workers, const InFlightJob& job,
                      const InFlightTiming& timing) {
  using Clock = InFlightTiming::Clock;
  if (count <= 0) return;
  bool grow = workers == kGrowWhenFilesWait;
  if (!grow && workers > 1 && RunPool(0, count, workers, job)) return;

  // One index after the other. A line that asked for nothing waits in the output until one that
  // does, until it has waited maxPendingOutput, or until the end. Once files wait, the pool takes
  // over (it hands on what is pending before its first wait).
  bool pending = false;
  Clock::time_point pendingSince;
  int32_t lastWait = -1;  // the last index whose check took longer than the threshold
  for (int32_t i = 0; i < count && !(job.stop && job.stop()); ++i) {
    const Clock::time_point started = timing.now();
    const std::optional<CorrectionOutcome> outcome = job.check(i);
    const Clock::time_point done = timing.now();
    const bool urgent = job.deliver(i, outcome);
    if (!pending) pendingSince = done;
    pending = true;
    if (urgent || done - pendingSince > timing.maxPendingOutput) {
      if (job.pause) job.pause();
      pending = false;
    }
    if (grow && done - started > timing.waitThreshold) {
      if (lastWait < 0 || i - lastWait > kSecondWaitWithin) {
        lastWait = i;
        continue;
      }
      grow = false;  // once: when no thread can be started, the run goes on here
      if (RunPool(i + 1, count, kDefaultWorkers, job)) return;
    }
  }
  if (job.pause) job.pause();
}

}  // namespace densitor
