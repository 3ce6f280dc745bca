// Several files of a folder run in flight at once: a small pool of worker threads checks and
// corrects the files, while the calling thread hands the results on strictly in list order. On a
// network share every request waits for its round trip; with a few files in flight those waits
// overlap instead of adding up, and on a local disk the flushes of several insertions do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "driver/driver.h"
#include "fileutil/platform/platform.h"

namespace densitor {

// Files in flight when nothing else is asked for; chosen by measurement (see README, benchmarks).
constexpr int kDefaultWorkers = 8;
constexpr int kMaxWorkers = 64;
// The environment variable that sets the number of workers (1 = one file after the other).
constexpr const char kWorkersVariable[] = "DENSITOR_WORKERS";

// The number of workers a text asks for: a whole number from 1 to kMaxWorkers, blanks around it
// allowed. nullptr, an empty text or anything else gives kDefaultWorkers.
int ParseWorkerCount(const char* text);
// ParseWorkerCount of the environment variable.
int WorkerCountFromEnvironment();

// What the run hands out for each index.
struct InFlightJob {
  // Which file index i names; false when it names none (a folder entry) or the file cannot be
  // examined. Called on a worker.
  std::function<bool(int32_t i, platform::FileIdentity& identity)> identify;
  // Checks (and corrects) index i; nullopt when the index needs no check. Called on a worker.
  std::function<std::optional<CorrectionOutcome>(int32_t i)> check;
  // Receives the result of index i on the calling thread, in index order.
  std::function<void(int32_t i, std::optional<CorrectionOutcome> outcome)> deliver;
  // Whether the run is to stop (may be empty: never). Once it says so, no further index is
  // started; those already started are finished and delivered in order.
  std::function<bool()> stop;
};

// Runs job.check for every index from 0 to count - 1 on up to `workers` threads and job.deliver
// for each, in index order, as soon as it and all indexes before it are done. Two indexes that
// name the same file (links) are never in flight together: the later one starts once the earlier
// one is done, so it sees what that one wrote, as in a run of one file after the other. At most a
// few indexes per worker are started ahead of the one being delivered, so memory stays bounded
// whatever the count. With one worker, or when no thread can be started, everything runs on the
// calling thread, one index after the other. When job.stop says so, the run ends early (see
// InFlightJob::stop).
void RunFilesInFlight(int32_t count, int workers, const InFlightJob& job);

}  // namespace densitor
