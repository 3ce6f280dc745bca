// Several files of a folder run in flight at once: a small pool of worker threads checks and
// corrects the files, while the calling thread hands the results on strictly in list order. On a
// network share every request waits for its round trip; with a few files in flight those waits
// overlap instead of adding up, and on a local disk the flushes of several insertions do. While
// files come quickly (a warm local disk) threads cost more than they give back, so by default a
// run works on the calling thread and starts the pool only once files wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "driver/driver.h"
#include "platform/file_status.h"

namespace densitor {

// Files in flight once a run has a pool; chosen by measurement (see docs/benchmarks.md).
constexpr int kDefaultWorkers = 8;
constexpr int kMaxWorkers = 64;
// The number of workers that asks for the default: one file after the other on the calling
// thread until files wait (see kWaitThreshold), then the pool of kDefaultWorkers for the rest of
// the run.
constexpr int kGrowWhenFilesWait = 0;
// The environment variable that fixes the number of workers (1 = one file after the other).
constexpr const char kWorkersVariable[] = "DENSITOR_WORKERS";

// A check that takes longer than this waited for the disk or the network (a cold read, a flush, a
// share's round trip). Measured on the development machine: a file in the cache takes 13 to 60
// microseconds to check (a few up to 200), one read from the disk 0.1 to 0.3 ms, a correction
// with a flush 1 to 20 ms, and a file on a share with 1 ms a request several milliseconds.
constexpr std::chrono::microseconds kWaitThreshold{1000};
// A single long check may only mean that a busy machine switched the thread out for a moment:
// under load, about every 70 to 250 quick checks one takes 1 to 8 ms. So the pool starts only
// when a second check within this many files takes long too; where files really wait (a share,
// a folder of insertions), nearly every one does.
constexpr int32_t kSecondWaitWithin = 8;
// How long the lines of files that were only checked may wait in the output buffer while the run
// goes on one file after the other: short enough that someone watching sees the run move, long
// enough that a quick run writes its lines in a few large pieces instead of one write per line.
constexpr std::chrono::milliseconds kMaxPendingOutput{30};

// The times a run goes by; tests set their own so that no test depends on the machine's speed.
struct InFlightTiming {
  using Clock = std::chrono::steady_clock;
  Clock::duration waitThreshold = kWaitThreshold;
  Clock::duration maxPendingOutput = kMaxPendingOutput;
  // Read before and after each check of a run one file after the other.
  Clock::time_point (*now)() = [] { return Clock::now(); };
};

// The number of workers a text asks for: a whole number from 1 to kMaxWorkers, blanks around it
// allowed. nullptr, an empty text or anything else gives kGrowWhenFilesWait (the default).
int ParseWorkerCount(const char* text);
// ParseWorkerCount of the environment variable.
int WorkerCountFromEnvironment();

// What is known of the file an index names before the system is asked.
enum class KnownFile {
  NoFile,      // nothing to guard: a folder entry, or a run that writes nothing
  Identified,  // `identity` is set (the directory search gave it)
  Unknown,     // the system must be asked (identify)
};

// What the run hands out for each index.
struct InFlightJob {
  // What index i names, from what is at hand; called with the pool's lock held, so it must not
  // wait for anything. Without it, every index is Unknown.
  std::function<KnownFile(int32_t i, platform::FileId& identity)> known;
  // Which file index i names, asked of the system (for Unknown indexes); false when it names none
  // or the file cannot be examined. Called on a worker.
  std::function<bool(int32_t i, platform::FileId& identity)> identify;
  // Checks (and corrects) index i; nullopt when the index needs no check. Called on a worker.
  std::function<std::optional<CorrectionOutcome>(int32_t i)> check;
  // Receives the result of index i on the calling thread, in index order. Answers whether what it
  // handed on must go out at once (a line that records a change or a failure): pause follows
  // before anything else happens.
  std::function<bool(int32_t i, std::optional<CorrectionOutcome> outcome)> deliver;
  // What was delivered so far should go out now (the report lines are flushed here). Called on
  // the calling thread after a delivery that asked for it; with the pool, whenever the calling
  // thread is about to wait for a result; one after the other, once the deliveries that did not
  // ask for it have waited longer than InFlightTiming::maxPendingOutput (a check there may take a
  // while without warning, so those lines may wait that long plus one check); and after the last
  // delivery, also when the run stopped. Optional.
  std::function<void()> pause;
  // Whether the run is to stop (may be empty: never). Once it says so, no further index is
  // started; those already started are finished and delivered in order.
  std::function<bool()> stop;
};

// Runs job.check for every index from 0 to count - 1 and job.deliver for each, in index order, as
// soon as it and all indexes before it are done. With `workers` above 1 the checks run on up to
// that many threads from the start. With kGrowWhenFilesWait they run on the calling thread, one
// index after the other, until two checks no more than kSecondWaitWithin indexes apart each took
// longer than timing.waitThreshold; the indexes after the second run on kDefaultWorkers threads.
// On threads, two indexes that name the same file (links) are never in flight together: the later
// one starts once the earlier one is delivered (its writer lock is given back with its line), so
// it sees what that one wrote, as in a run of one
// file after the other. At most a few indexes per worker are started ahead of the one being
// delivered, so memory stays bounded whatever the count. With one worker, or when no thread can
// be started, everything runs on the calling thread, one index after the other. When job.stop
// says so, the run ends early (see InFlightJob::stop).
void RunFilesInFlight(int32_t count, int workers, const InFlightJob& job,
                      const InFlightTiming& timing = {});

}  // namespace densitor
