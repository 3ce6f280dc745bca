// Renames made durable in batches. A file that takes another's place by a rename is on the disk
// only once its folder has been flushed after the rename, and one flush of a folder makes every
// rename done in it before that flush began durable. So a run of many files lets their renames
// share one wait: while a RenameBatch is open on a thread, the writers on that thread leave the
// folder flush after a replace to MakeDurable, which the run calls right before it reports the
// file. Without a batch, a replace flushes its folder at once.
//
// The new content itself is flushed before the rename in either case: a rename that outlives a
// power cut never points at data that did not reach the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace densitor::jpeg {

// A rename whose folder flush is still to come.
struct PendingRename {
  std::string path;     // the name the rename put the file under
  uint64_t ticket = 0;  // the rename's place among all renames of the process
};

// Collects the renames of the writers on the calling thread from its construction to its end
// (or to Take). A batch opened inside another takes over until it ends. Renames left in a batch
// when it ends are made durable then.
class RenameBatch {
 public:
  RenameBatch();
  ~RenameBatch();
  RenameBatch(const RenameBatch&) = delete;
  RenameBatch& operator=(const RenameBatch&) = delete;

  // The renames collected so far; the batch is empty afterwards.
  std::vector<PendingRename> Take();

 private:
  friend bool FolderFlushAfterRename(const std::string& path);
  RenameBatch* outer_;
  std::vector<PendingRename> pending_;
};

// Called by the writers right after a rename that put a file under `path`: within a RenameBatch
// the flush is left to MakeDurable and true comes back; otherwise the folder is flushed now and
// the result says whether that succeeded.
bool FolderFlushAfterRename(const std::string& path);

// Makes the renames durable: each one's folder is flushed, unless a flush of it that began after
// the rename has already succeeded. False when a flush that had to cover one of them failed, now
// or before: whether such a rename outlives a power cut is not known (a folder flush that failed
// once is not taken as made good by a later one).
bool MakeDurable(const std::vector<PendingRename>& renames);

// How many renames are noted and not yet made durable, in all folders.
std::size_t RenamesAwaitingFlush();

}  // namespace densitor::jpeg
