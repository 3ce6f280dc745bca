// The pool that keeps several files of a folder run in flight: results handed on strictly in
// index order whatever order the work finishes in, a bounded window, indexes that name the same
// file never in flight together, the default that starts the pool only once a check waited, and
// when the delivered lines are handed to the output. The work here is in memory; the folder run's
// tests do the same on real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "driver/files_in_flight.h"
#include "platform/file_status.h"

namespace densitor {
namespace {

TEST(WorkerCountTest, ParsesOnlyWholeNumbersInRange) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {nullptr, kGrowWhenFilesWait}, {"", kGrowWhenFilesWait},
      {"1", 1},                      {"8", 8},
      {" 16 ", 16},                  {"64", 64},
      {"65", kGrowWhenFilesWait},    {"0", kGrowWhenFilesWait},
      {"-2", kGrowWhenFilesWait},    {"4x", kGrowWhenFilesWait},
      {"x4", kGrowWhenFilesWait},    {"99999999999", kGrowWhenFilesWait},
      {"2 3", kGrowWhenFilesWait},   {"+3", kGrowWhenFilesWait},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseWorkerCount(c.text), c.expected) << (c.text ? c.text : "(unset)");
  }
}

// Work of random length per index; the record of what ran when.
struct Trace {
  std::mutex mutex;
  std::vector<int32_t> delivered;
  std::vector<CorrectionOutcome> outcomes;
  std::atomic<int32_t> delivering{0};  // the index being delivered next
  int32_t furthestAhead = 0;           // largest distance of a started index from delivering
  std::map<uint64_t, int> busy;        // file -> indexes naming it now in flight
  bool overlapped = false;             // two indexes of one file were in flight together
  std::vector<int32_t> finishOrder;
};

InFlightJob TracingJob(Trace& trace, const std::vector<uint64_t>& fileOf, unsigned seed) {
  auto random = std::make_shared<std::mt19937>(seed);
  auto randomMutex = std::make_shared<std::mutex>();
  InFlightJob job;
  job.identify = [&fileOf](int32_t i, platform::FileId& identity) {
    if (fileOf[static_cast<std::size_t>(i)] == 0) return false;  // 0: no file (a folder entry)
    identity.volume = 7;
    identity.index = fileOf[static_cast<std::size_t>(i)];
    return true;
  };
  job.check = [&trace, &fileOf, random, randomMutex](int32_t i) -> std::optional<CorrectionOutcome> {
    const uint64_t file = fileOf[static_cast<std::size_t>(i)];
    int micros = 0;
    {
      std::lock_guard<std::mutex> lock(*randomMutex);
      micros = static_cast<int>((*random)() % 800);
    }
    {
      std::lock_guard<std::mutex> lock(trace.mutex);
      trace.furthestAhead = std::max(trace.furthestAhead, i - trace.delivering.load());
      if (file != 0 && trace.busy[file]++ > 0) trace.overlapped = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    std::lock_guard<std::mutex> lock(trace.mutex);
    if (file != 0) --trace.busy[file];
    trace.finishOrder.push_back(i);
    if (file == 0) return std::nullopt;
    return static_cast<CorrectionOutcome>(i % 3);
  };
  job.deliver = [&trace](int32_t i, std::optional<CorrectionOutcome> outcome) {
    trace.delivered.push_back(i);
    if (outcome.has_value()) trace.outcomes.push_back(*outcome);
    trace.delivering = i + 1;
    return false;
  };
  return job;
}

TEST(FilesInFlightTest, DeliversInIndexOrderWithinABoundedWindow) {
  constexpr int32_t kCount = 300;
  std::vector<uint64_t> fileOf(kCount);
  for (int32_t i = 0; i < kCount; ++i) fileOf[i] = (i % 10 == 0) ? 0 : 1000 + i;  // distinct files
  for (int workers : {1, 2, 8}) {
    SCOPED_TRACE(workers);
    Trace trace;
    RunFilesInFlight(kCount, workers, TracingJob(trace, fileOf, 42u + workers));
    ASSERT_EQ(trace.delivered.size(), static_cast<std::size_t>(kCount));
    for (int32_t i = 0; i < kCount; ++i) EXPECT_EQ(trace.delivered[i], i);
    EXPECT_EQ(trace.outcomes.size(), static_cast<std::size_t>(kCount - kCount / 10));
    EXPECT_FALSE(trace.overlapped);
    // Work runs ahead of the delivery, but never further than a few indexes per worker.
    EXPECT_LE(trace.furthestAhead, workers * 4);
    if (workers == 1) {
      EXPECT_EQ(trace.finishOrder, trace.delivered);
    }
  }
}

TEST(FilesInFlightTest, IndexesOfOneFileAreNeverInFlightTogether) {
  // Runs of names of a few files (links), next to each other and far apart.
  constexpr int32_t kCount = 200;
  std::vector<uint64_t> fileOf(kCount);
  for (int32_t i = 0; i < kCount; ++i) fileOf[i] = (i % 3 == 0) ? 1 + (i % 4) : 100 + i;
  for (unsigned seed : {1u, 2u, 3u}) {
    Trace trace;
    RunFilesInFlight(kCount, 8, TracingJob(trace, fileOf, seed));
    EXPECT_FALSE(trace.overlapped) << seed;
    // The later name of a file starts only after the earlier one finished.
    std::map<uint64_t, int32_t> last;
    for (int32_t i : trace.finishOrder) {
      const uint64_t file = fileOf[static_cast<std::size_t>(i)];
      if (file >= 100) continue;
      if (last.count(file)) {
        EXPECT_LT(last[file], i) << seed;
      }
      last[file] = i;
    }
    ASSERT_EQ(trace.delivered.size(), static_cast<std::size_t>(kCount));
  }
}

TEST(FilesInFlightTest, NothingToDoAndFewerIndexesThanWorkers) {
  Trace trace;
  std::vector<uint64_t> fileOf = {5, 0, 5};
  RunFilesInFlight(0, 8, TracingJob(trace, fileOf, 1));
  EXPECT_TRUE(trace.delivered.empty());
  RunFilesInFlight(3, 8, TracingJob(trace, fileOf, 1));
  EXPECT_EQ(trace.delivered, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_FALSE(trace.overlapped);
}

// A stop (an interrupt) starts no further index: every index started is finished and delivered,
// in order and without a gap, and nothing behind them is checked.
TEST(FilesInFlightTest, StopStartsNothingMoreAndDeliversWhatWasStarted) {
  constexpr int32_t kCount = 200;
  std::vector<uint64_t> fileOf(kCount);
  for (int32_t i = 0; i < kCount; ++i) fileOf[i] = 100 + i;
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    Trace trace;
    InFlightJob job = TracingJob(trace, fileOf, 7u);
    std::atomic<bool> stop{false};
    const auto check = job.check;
    job.check = [&stop, check](int32_t i) {
      if (i == 20) stop = true;  // the interrupt comes while index 20 is in flight
      return check(i);
    };
    job.stop = [&stop] { return stop.load(); };
    RunFilesInFlight(kCount, workers, job);
    ASSERT_GE(trace.delivered.size(), 21u);
    EXPECT_LE(trace.delivered.size(), static_cast<std::size_t>(21 + workers * 4));
    for (std::size_t i = 0; i < trace.delivered.size(); ++i) {
      EXPECT_EQ(trace.delivered[i], static_cast<int32_t>(i));
    }
    EXPECT_EQ(trace.finishOrder.size(), trace.delivered.size());
  }
}

// A clock that moves only when a check says so, so that which check "took long" does not depend
// on the machine.
std::atomic<int64_t> fakeNanos{0};
InFlightTiming::Clock::time_point FakeNow() {
  return InFlightTiming::Clock::time_point(std::chrono::nanoseconds(fakeNanos.load()));
}
void Spend(std::chrono::nanoseconds time) { fakeNanos += time.count(); }

// The thread each index was checked on.
struct Threads {
  explicit Threads(int32_t count) : of(static_cast<std::size_t>(count)) {}
  // The first index checked on another thread than `caller`, `delivered` when there is none.
  // Every index from there on must have run on a worker too.
  int32_t FirstOnAWorker(std::thread::id caller, int32_t delivered) {
    int32_t first = delivered;
    for (int32_t i = 0; i < delivered; ++i) {
      if (of[static_cast<std::size_t>(i)] != caller && first == delivered) first = i;
      if (first < delivered) {
        EXPECT_NE(of[static_cast<std::size_t>(i)], caller) << i;
      }
    }
    return first;
  }
  std::mutex mutex;
  std::vector<std::thread::id> of;
};

// The default: one index after the other on the calling thread while checks are quick; the pool
// from the index after the second of two long checks close together. Each case also holds the
// pool's promises across the switch: every index once and in order, links never in flight
// together, a stop that starts nothing more.
TEST(FilesInFlightTest, DefaultRunStartsThePoolOnceChecksWait) {
  constexpr int32_t kCount = 120;
  constexpr int32_t kNever = -1;
  struct Case {
    const char* name;
    std::vector<int32_t> slow;  // checks that take long
    int32_t stopAt;             // the check during which the run is told to stop
    bool links;                 // every third index names one of four files
    int32_t firstOnAWorker;     // kCount: none
  };
  const int32_t within = 10 + kSecondWaitWithin;
  const Case cases[] = {
      {"quick checks", {}, kNever, true, kCount},
      {"one long check", {10}, kNever, false, kCount},
      {"two long checks far apart", {10, within + 1, 2 * within + 2}, kNever, false, kCount},
      {"two long checks close together", {10, within}, kNever, false, within + 1},
      {"the first two", {0, 1}, kNever, false, 2},
      {"the last two", {kCount - 2, kCount - 1}, kNever, false, kCount},
      {"links around the switch", {10, 12}, kNever, true, 13},
      {"stop before the switch", {10, 30, 31}, 20, false, kCount},
      {"stop after the switch", {10, 12}, 40, true, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint64_t> fileOf(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
      fileOf[i] = (c.links && i % 3 == 0) ? 1 + (i / 3) % 4 : 100 + i;
    }
    Trace trace;
    InFlightJob job = TracingJob(trace, fileOf, 11u);
    Threads threads(kCount);
    std::atomic<bool> stop{false};
    const auto check = job.check;
    job.check = [&, check](int32_t i) {
      {
        std::lock_guard<std::mutex> lock(threads.mutex);
        threads.of[static_cast<std::size_t>(i)] = std::this_thread::get_id();
      }
      if (i == c.stopAt) stop = true;
      const bool slow = std::find(c.slow.begin(), c.slow.end(), i) != c.slow.end();
      Spend(slow ? std::chrono::milliseconds(5) : std::chrono::microseconds(30));
      return check(i);
    };
    job.stop = [&stop] { return stop.load(); };
    InFlightTiming timing;
    timing.now = FakeNow;
    RunFilesInFlight(kCount, kGrowWhenFilesWait, job, timing);

    const int32_t delivered = static_cast<int32_t>(trace.delivered.size());
    for (int32_t i = 0; i < delivered; ++i) EXPECT_EQ(trace.delivered[i], i);
    EXPECT_EQ(trace.finishOrder.size(), trace.delivered.size()) << "checked but not delivered";
    EXPECT_FALSE(trace.overlapped);
    const int32_t switched = threads.FirstOnAWorker(std::this_thread::get_id(), delivered);
    if (c.stopAt == kNever) {
      EXPECT_EQ(delivered, kCount);
      EXPECT_EQ(switched, c.firstOnAWorker);
    } else if (c.firstOnAWorker > c.stopAt) {
      EXPECT_EQ(delivered, c.stopAt + 1);
      EXPECT_EQ(switched, delivered);
    } else {
      // Every index started was delivered; a few beyond the stop may have started.
      EXPECT_EQ(switched, c.firstOnAWorker);
      EXPECT_GE(delivered, c.stopAt + 1);
      EXPECT_LE(delivered, c.stopAt + 1 + kDefaultWorkers * 4);
    }
  }
}

// The same on the real clock with its measured threshold: two checks that sleep far longer than
// it start the pool at the latest after the second (a busy machine may start it earlier).
TEST(FilesInFlightTest, DefaultRunOnTheRealClock) {
  constexpr int32_t kCount = 40;
  std::vector<uint64_t> fileOf(kCount);
  for (int32_t i = 0; i < kCount; ++i) fileOf[i] = 100 + i;
  Trace trace;
  InFlightJob job = TracingJob(trace, fileOf, 3u);
  Threads threads(kCount);
  const auto check = job.check;
  job.check = [&, check](int32_t i) {
    {
      std::lock_guard<std::mutex> lock(threads.mutex);
      threads.of[static_cast<std::size_t>(i)] = std::this_thread::get_id();
    }
    if (i == 5 || i == 7) std::this_thread::sleep_for(kWaitThreshold * 20);
    return check(i);
  };
  RunFilesInFlight(kCount, kGrowWhenFilesWait, job);
  ASSERT_EQ(trace.delivered.size(), static_cast<std::size_t>(kCount));
  for (int32_t i = 0; i < kCount; ++i) EXPECT_EQ(trace.delivered[i], i);
  const int32_t switched = threads.FirstOnAWorker(std::this_thread::get_id(), kCount);
  EXPECT_GE(switched, 2);
  EXPECT_LE(switched, 8);
}

// When the delivered results are handed to the output: right after a delivery that asks for it,
// and after the last one. One after the other, the others wait until the first of them has
// waited longer than the pending time (each check here takes 10 ms); with the pool, until the run
// is about to wait.
TEST(FilesInFlightTest, PausesAfterDeliveriesThatAskForItAndAtTheEnd) {
  constexpr int32_t kCount = 60;
  constexpr int32_t kPause = -1;
  constexpr int32_t kAny = 1000;
  std::vector<uint64_t> fileOf(kCount);
  for (int32_t i = 0; i < kCount; ++i) fileOf[i] = 100 + i;
  auto asks = [](int32_t i) { return i % 7 == 3; };
  struct Case {
    int workers;
    std::chrono::milliseconds pending;
    int32_t waitingLines;  // lines that did not ask and go out together; kAny: up to the run
  };
  const std::chrono::milliseconds never = std::chrono::hours(1);
  const Case cases[] = {
      {kGrowWhenFilesWait, never, kCount}, {1, never, kCount},
      {kGrowWhenFilesWait, std::chrono::milliseconds(25), 4},
      {1, std::chrono::milliseconds(25), 4}, {8, never, kAny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.pending.count() << " ms");
    Trace trace;
    InFlightJob job = TracingJob(trace, fileOf, 5u);
    std::vector<int32_t> events;  // delivered indexes and kPause, on the calling thread
    const auto check = job.check;
    job.check = [check](int32_t i) {
      Spend(std::chrono::milliseconds(10));
      return check(i);
    };
    const auto deliver = job.deliver;
    job.deliver = [&](int32_t i, std::optional<CorrectionOutcome> outcome) {
      deliver(i, outcome);
      events.push_back(i);
      return asks(i);
    };
    job.pause = [&] { events.push_back(kPause); };
    InFlightTiming timing;
    timing.waitThreshold = never;
    timing.maxPendingOutput = c.pending;
    timing.now = FakeNow;
    RunFilesInFlight(kCount, c.workers, job, timing);

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), kPause);
    std::vector<int32_t> delivered;
    int32_t waiting = 0;  // lines since the last pause that did not ask for one
    for (std::size_t k = 0; k < events.size(); ++k) {
      if (events[k] == kPause) {
        waiting = 0;
        continue;
      }
      delivered.push_back(events[k]);
      const bool pauseNext = k + 1 < events.size() && events[k + 1] == kPause;
      if (asks(events[k])) {
        EXPECT_TRUE(pauseNext) << "no pause after " << events[k];
        continue;
      }
      ++waiting;
      if (c.waitingLines == kAny || k + 2 == events.size()) continue;
      EXPECT_EQ(pauseNext, waiting == c.waitingLines) << "after " << events[k];
    }
    EXPECT_EQ(delivered, trace.delivered);
    EXPECT_EQ(delivered.size(), static_cast<std::size_t>(kCount));
  }
}

}  // namespace
}  // namespace densitor
