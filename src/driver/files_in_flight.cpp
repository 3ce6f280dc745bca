#include "driver/files_in_flight.h"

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
  Pool(int32_t count, int32_t window, const InFlightJob& job)
      : count_(count), window_(window), job_(job), slots_(static_cast<std::size_t>(window)) {}

  void Work() {
    for (;;) {
      int32_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return next_ >= count_ || next_ < delivered_ + window_; });
        if (next_ >= count_ || Stopping()) {
          changed_.notify_all();  // the delivery may wait for an index nobody starts now
          return;
        }
        i = next_++;
        SlotOf(i) = Slot{};
        SlotOf(i).index = i;
      }
      platform::FileIdentity identity;
      const bool known = job_.identify(i, identity);
      {
        // Identities are entered in index order, so an index always sees every earlier one that
        // names the same file, and waits until that one is done.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return entered_ == i; });
        SlotOf(i).known = known;
        SlotOf(i).identity = identity;
        ++entered_;
        changed_.notify_all();
        if (known) changed_.wait(lock, [&] { return !EarlierInFlight(i, identity); });
      }
      const std::optional<CorrectionOutcome> outcome = job_.check(i);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        SlotOf(i).outcome = outcome;
        SlotOf(i).done = true;
      }
      changed_.notify_all();
    }
  }

  void Deliver() {
    for (int32_t i = 0; i < count_; ++i) {
      std::optional<CorrectionOutcome> outcome;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // An index not started once the run stops is never started: the delivery ends there.
        changed_.wait(lock, [&] {
          return (SlotOf(i).index == i && SlotOf(i).done) || (i >= next_ && Stopping());
        });
        if (SlotOf(i).index != i || !SlotOf(i).done) return;
        outcome = SlotOf(i).outcome;
      }
      job_.deliver(i, outcome);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        delivered_ = i + 1;
      }
      changed_.notify_all();
    }
  }

 private:
  struct Slot {
    int32_t index = -1;
    bool known = false;
    platform::FileIdentity identity;
    bool done = false;
    std::optional<CorrectionOutcome> outcome;
  };

  Slot& SlotOf(int32_t i) { return slots_[static_cast<std::size_t>(i % window_)]; }

  bool Stopping() const { return job_.stop && job_.stop(); }

  // Whether an index before i that names the same file is still being checked. Everything
  // before delivered_ is done, and everything from there to i lies inside the window.
  bool EarlierInFlight(int32_t i, const platform::FileIdentity& identity) {
    for (int32_t j = delivered_; j < i; ++j) {
      const Slot& slot = SlotOf(j);
      if (slot.index == j && slot.known && !slot.done && slot.identity == identity) return true;
    }
    return false;
  }

  const int32_t count_;
  const int32_t window_;
  const InFlightJob& job_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  int32_t next_ = 0;       // the next index to start
  int32_t entered_ = 0;    // indexes whose identity is entered
  int32_t delivered_ = 0;  // indexes handed on
};

}  // namespace

int ParseWorkerCount(const char* text) {
  if (text == nullptr) return kDefaultWorkers;
  const char* c = text;
  while (IsBlank(*c)) ++c;
  int value = 0;
  const char* digits = c;
  for (; *c >= '0' && *c <= '9'; ++c) {
    value = value * 10 + (*c - '0');
    if (value > kMaxWorkers) return kDefaultWorkers;
  }
  if (c == digits) return kDefaultWorkers;
  while (IsBlank(*c)) ++c;
  if (*c != '\0' || value < 1) return kDefaultWorkers;
  return value;
}

int WorkerCountFromEnvironment() { return ParseWorkerCount(std::getenv(kWorkersVariable)); }

void RunFilesInFlight(int32_t count, int workers, const InFlightJob& job) {
  if (count <= 0) return;
  const int32_t threads = workers < count ? workers : count;
  if (threads > 1) {
    Pool pool(count, threads * kWindowPerWorker, job);
    std::vector<std::thread> started;
    for (int32_t k = 0; k < threads; ++k) {
      try {
        started.emplace_back([&pool] { pool.Work(); });
      } catch (const std::system_error&) {
        break;  // the system gives no more threads: fewer files in flight
      }
    }
    if (!started.empty()) {
      pool.Deliver();
      for (std::thread& thread : started) thread.join();
      return;
    }
  }
  for (int32_t i = 0; i < count && !(job.stop && job.stop()); ++i) job.deliver(i, job.check(i));
}

}  // namespace densitor
