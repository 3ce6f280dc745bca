// The pool that keeps several files of a folder run in flight: results handed on strictly in
// index order whatever order the work finishes in, a bounded window, and indexes that name the
// same file never in flight together. The work here is in memory; the folder run's tests do the
// same on real files.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "driver/files_in_flight.h"

namespace densitor {
namespace {

TEST(WorkerCountTest, ParsesOnlyWholeNumbersInRange) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {nullptr, kDefaultWorkers}, {"", kDefaultWorkers},   {"1", 1},
      {"8", 8},                   {" 16 ", 16},             {"64", 64},
      {"65", kDefaultWorkers},    {"0", kDefaultWorkers},   {"-2", kDefaultWorkers},
      {"4x", kDefaultWorkers},    {"x4", kDefaultWorkers},  {"99999999999", kDefaultWorkers},
      {"2 3", kDefaultWorkers},   {"+3", kDefaultWorkers},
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
  job.identify = [&fileOf](int32_t i, platform::FileIdentity& identity) {
    if (fileOf[static_cast<std::size_t>(i)] == 0) return false;  // 0: no file (a folder entry)
    identity.volume = 7;
    identity.file = fileOf[static_cast<std::size_t>(i)];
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

}  // namespace
}  // namespace densitor
