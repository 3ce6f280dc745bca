// Renames made durable in batches. A file that takes another's place by a rename is on the disk
// only once its folder has been flushed after the rename, and one flush of a folder makes every
// rename done in it before that flush began durable. So a run of many files lets their renames
// share one wait: the run keeps one FolderFlushes for all its files, and the write of each file
// notes its renames in a DurabilityBatch of its own, which the run makes durable right before it
// reports the file. A write without a batch flushes its folder at once.
//
// The new content itself is flushed before the rename in either case: a rename that outlives a
// power cut never points at data that did not reach the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fileutil/file_calls.h"

namespace densitor {

// A rename whose folder flush is still to come.
struct PendingRename {
  std::string path;     // the name the rename put the file under
  uint64_t ticket = 0;  // the rename's place among all renames noted in its FolderFlushes
};

// What one run knows of the folder flushes its renames wait for: which renames of each folder a
// flush has covered, and which a failed flush had to cover. Shared by the threads of a run.
class FolderFlushes {
 public:
  FolderFlushes() = default;
  FolderFlushes(const FolderFlushes&) = delete;
  FolderFlushes& operator=(const FolderFlushes&) = delete;

  // Notes a rename that put a file under `path`; its folder flush is still to come.
  PendingRename Note(const std::string& path);
  // Makes the renames durable: each one's folder is flushed (through `calls`), unless a flush of
  // it that began after the rename has already succeeded. False when a flush that had to cover
  // one of them failed, now or before: whether such a rename outlives a power cut is not known (a
  // folder flush that failed once is not taken as made good by a later one).
  bool MakeDurable(const FileCalls& calls, const std::vector<PendingRename>& renames);
  // How many renames are noted and not yet made durable, in all folders.
  std::size_t AwaitingFlush();

 private:
  // What is known of one folder's renames while any of them is waiting for MakeDurable.
  struct FolderState {
    std::string pathInFolder;  // a name in the folder, for the flush
    uint64_t durableUpTo = 0;  // every rename of the folder up to this ticket is durable
    // Ranges of tickets (first, last] that a failed flush had to cover.
    std::vector<std::pair<uint64_t, uint64_t>> failed;
    int64_t waiting = 0;  // renames noted and not yet made durable
  };
  bool Settle(const FileCalls& calls, std::unique_lock<std::mutex>& lock,
              const PendingRename& rename);

  std::mutex mutex_;
  uint64_t lastTicket_ = 0;
  std::map<std::string, FolderState> folders_;
};

// The renames of one write (one file of a run), collected from its construction to its end (or to
// Take). Renames left in a batch when it ends are made durable then.
class DurabilityBatch {
 public:
  DurabilityBatch(FolderFlushes& flushes, const FileCalls& calls)
      : flushes_(flushes), calls_(calls) {}
  ~DurabilityBatch() { flushes_.MakeDurable(calls_, pending_); }
  DurabilityBatch(const DurabilityBatch&) = delete;
  DurabilityBatch& operator=(const DurabilityBatch&) = delete;

  // Notes a rename that put a file under `path`; its folder flush is left to MakeDurable.
  void Note(const std::string& path) { pending_.push_back(flushes_.Note(path)); }
  // The renames collected so far; the batch is empty afterwards.
  std::vector<PendingRename> Take() { return std::exchange(pending_, {}); }

 private:
  FolderFlushes& flushes_;
  const FileCalls& calls_;
  std::vector<PendingRename> pending_;
};

// Called by the writers right after a rename that put a file under `path`: with a batch the
// flush is noted there and true comes back; without one the folder is flushed now and the result
// says whether that succeeded.
bool FolderFlushAfterRename(const FileCalls& calls, DurabilityBatch* batch,
                            const std::string& path);

}  // namespace densitor
