// What a write of one file takes from the run it belongs to: the seam of its file calls, the
// batch its renames wait in for their folder flush, and what the run knows of the backups of
// in-place rewrites. The default is a write on its own: every call goes through, a rename is
// flushed at once, and a backup is looked for beside every file.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "fileutil/durable_renames.h"
#include "fileutil/file_calls.h"

namespace densitor::jpeg {

// What a run knows of the backups of in-place rewrites (backup_rewrite.h): the folders whose
// listing (LookForLeftFiles) showed none, and the backups its own rewrites put down and have not
// seen removed. Beside a file of such a folder no backup is looked for, as long as no backup of
// the run may stand anywhere; a backup that only another program puts there after the listing is
// not seen. The folders are entered before the files go in flight and only read while they are;
// the backups are noted from any thread.
class BackupWatch {
 public:
  BackupWatch() = default;
  BackupWatch(const BackupWatch&) = delete;
  BackupWatch& operator=(const BackupWatch&) = delete;

  // `folder` (empty: the current folder) held no backup when the run listed it.
  void ListedWithoutBackups(const std::string& folder);
  // Whether the look for a backup beside `target` (no link, a name the listing saw) can be spared.
  bool NoneBeside(const std::string& target) const;
  // A backup of this run may stand at `backupPath` from now on (noted before it can stand).
  void MayStand(const std::string& backupPath);
  // The backup at `backupPath` is gone.
  void Gone(const std::string& backupPath);

 private:
  std::set<std::string, std::less<>> listedWithout_;  // each with its separator at the end
  std::mutex mutex_;
  std::set<std::string> standing_;
  std::atomic<std::size_t> standingCount_{0};  // for a look without the lock
};

struct WriteContext {
  // Every file call of the write goes through here.
  const FileCalls* calls = &FileCalls::Plain();
  // The folder flush after a rename is left to this batch (the run flushes before it reports the
  // file); nullptr: each rename is flushed at once.
  DurabilityBatch* durability = nullptr;
  // What the run knows of the backups; nullptr: nothing (a backup is looked for every time).
  BackupWatch* backups = nullptr;
  // Whether the file's name is one the run's listing of its folder saw (no link), so that what
  // that listing showed holds for it.
  bool listed = false;

  const FileCalls& Calls() const { return *calls; }
  // Whether the look for a backup beside `target` can be spared (BackupWatch::NoneBeside).
  bool NoBackupBeside(const std::string& target) const {
    return listed && backups != nullptr && backups->NoneBeside(target);
  }
};

}  // namespace densitor::jpeg
