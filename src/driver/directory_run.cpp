// The folder mode of the driver: collects the jpg files of the folder (with /S, of the whole tree)
// in a file list, checks each with CheckAndCorrectFile (a check-only run: CheckFileOnly), one
// after the other or, once files wait, a few in flight at once (files_in_flight.h), prints the
// lines strictly in list order, each as soon as its file and all before it are done (handed to
// the output at once after a change or a failure, else whenever the run would wait or once they
// waited a moment), counts the outcomes, then prints the summary. A file that took its new content
// by a rename gets its line only once the rename is durable: the folder is flushed right before
// the line, which makes every rename done there so far durable, so the files in flight share the
// wait; a flush that fails gives the file the failure line. A file put back from the backup of a
// killed in-place rewrite gets a line saying so right before its own line. An interrupt (Ctrl+C,
// termination) while files are in flight lets those finish and be reported in order, starts no
// further file and ends the run without a summary. Temporary files of ours that a killed run left
// in the folders of the listed files are removed first (those nobody holds); a check-only run
// removes nothing. The same look at each folder tells whether a backup of an in-place rewrite
// stands there; beside the files of a folder without one, none is looked for.
//
// A file the list could not take (a name longer than a directory search delivers, or no memory
// for the entries) is reported with the failure line and counted, after the listed files: no jpg
// file found is passed over without a word. A file that vanished or became unreadable after the
// search fails its check and gets the failure line too; the run goes on. With subfolders, a folder
// the search could not read gets a failure line of its own where its entry stands (the root
// before everything) and counts like a file that could not be changed: the photos in it were not
// seen, so the summary must not say that nothing failed. Without subfolders the same holds for the
// folder itself. A target folder that is not there gets a line saying so and no summary.

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/file_check.h"
#include "driver/files_in_flight.h"
#include "filelist/file_list.h"
#include "fileutil/durable_renames.h"
#include "fileutil/reconnect_retry.h"
#include "jpeg/backup_rewrite.h"
#include "jpeg/write_context.h"
#include "jpeg/leftover_files.h"
#include "platform/file_locks.h"
#include "platform/file_status.h"
#include "platform/interrupts.h"
#include "platform/paths.h"

namespace densitor {

RunCounts RunDirectory(std::string& targetPath, int32_t wantedDpi, bool withSubfolders,
                       RunMode mode) {
  return RunDirectory(targetPath, wantedDpi, withSubfolders, WorkerCountFromEnvironment(), mode);
}

RunCounts RunDirectory(std::string& targetPath, int32_t wantedDpi, bool withSubfolders,
                       int workers, RunMode mode) {
  return RunDirectory(targetPath, wantedDpi, withSubfolders, workers, mode, FileCalls::Plain());
}

namespace {

// Whether the run's folder can be listed: Ok when it can, NotFound when nothing of that name is
// there or a file is, else why not. An empty text is the current folder.
Status ProbeTargetFolder(std::string folder) {
  if (!folder.empty()) {
    EnsureDriveRoot(folder);
    platform::ItemInfo info;
    const Status found = LookUpWithReconnect(folder, true, info);
    if (found == Status::NotFound || (found == Status::Ok && !info.isFolder)) {
      return Status::NotFound;
    }
    if (found != Status::Ok) return found;
  }
  const std::string pattern = folder.empty() ? "*.*" : folder + platform::kPathSeparator + "*.*";
  platform::DirectorySearch search;
  FindRecord record;
  search.First(pattern, record);
  return search.ReadStatus();
}

// What a folder run carries down to every file it checks, made once for the run: its settings,
// the seam of its file calls, the folder flushes its renames wait for, and what its listings
// showed of the backups of in-place rewrites.
struct RunContext {
  int32_t wantedDpi = 0;
  RunMode mode = RunMode::Correct;
  int workers = kGrowWhenFilesWait;
  const FileCalls& calls;
  FolderFlushes flushes;
  jpeg::BackupWatch backups;
};

// What a check leaves for its line besides the outcome: a file put back from a backup before its
// check (rare) gets a line saying so, and a file that took its new content by a rename is reported
// only once that rename is durable. Kept only for the files in flight.
struct CheckNotes {
  bool restored = false;
  std::vector<PendingRename> renames;
  jpeg::WriteFailure failure = jpeg::WriteFailure::None;
  std::shared_ptr<platform::LockedFile> lock;  // the writer lock, until the line is out
};

// One folder run: the list of its files, what it counted, and the notes of the files in flight.
class FolderRun {
 public:
  FolderRun(RunContext& context, FileList& list) : context_(context), list_(list) {
    unreadReported_.assign(list_.unreadFolders.size(), false);
  }

  // Prints the line of a file and counts its outcome.
  void Report(const std::string& path, CorrectionOutcome outcome) {
    PrintOutcomeLine(path, context_.wantedDpi, outcome, context_.mode);
    ++counts_.checked;
    if (outcome == Corrected) ++counts_.corrected;
    if (outcome == Failed) ++counts_.failed;
  }
  // Folders the tree search could not read, reported at their entries.
  void ReportUnreadFolder(const std::string& path) {
    for (std::size_t k = 0; k < list_.unreadFolders.size(); ++k) {
      if (unreadReported_[k] || list_.unreadFolders[k].path != path) continue;
      unreadReported_[k] = true;
      PrintUnreadFolderLine(path);
      ++counts_.checked;
      ++counts_.failed;
    }
  }
  void LookForLeftFiles(int32_t n);
  InFlightJob Job();
  // After the files: those the list could not take, the unread folders not reported yet, and
  // the summary.
  RunCounts Finish();
  const RunCounts& counts() const { return counts_; }

 private:
  bool IsFile(int32_t i) const {
    const FileEntry* entry = list_.Entry(i);
    return entry != nullptr && entry->isFolder == 0;
  }
  KnownFile Known(int32_t i, platform::FileId& identity) const;
  std::optional<CorrectionOutcome> Check(int32_t i);
  bool Deliver(int32_t i, std::optional<CorrectionOutcome> outcome);

  RunContext& context_;
  FileList& list_;
  RunCounts counts_;
  std::vector<bool> unreadReported_;
  // Once a line is out, its file's writer lock is given back at once (LetGo); its file is closed
  // by the next check on a worker (CloseLetGo), where on a share the close's request waits
  // beside the other files' instead of holding up the lines.
  void LetGo();
  void CloseLetGo();

  std::mutex notesMutex_;
  std::map<int32_t, CheckNotes> notes_;
  std::vector<std::shared_ptr<platform::LockedFile>> printedLocks_;  // the calling thread's
  std::mutex letGoMutex_;
  std::vector<std::shared_ptr<platform::LockedFile>> letGo_;
};

void FolderRun::LetGo() {
  if (printedLocks_.empty()) return;
  for (const auto& lock : printedLocks_) lock->Unlock();
  std::lock_guard<std::mutex> guard(letGoMutex_);
  letGo_.insert(letGo_.end(), printedLocks_.begin(), printedLocks_.end());
  printedLocks_.clear();
}

void FolderRun::CloseLetGo() {
  std::vector<std::shared_ptr<platform::LockedFile>> closing;
  {
    std::lock_guard<std::mutex> guard(letGoMutex_);
    closing.swap(letGo_);
  }
}

// Two names of one file must not be written at once; a check-only run writes nothing. The search
// has mostly told which file an entry is already, so the system is asked only where it has not
// (Win32).
KnownFile FolderRun::Known(int32_t i, platform::FileId& identity) const {
  const FileEntry* entry = list_.Entry(i);
  if (context_.mode == RunMode::CheckOnly || entry == nullptr || entry->isFolder != 0) {
    return KnownFile::NoFile;
  }
  if (entry->identified == 0) return KnownFile::Unknown;
  identity = entry->id;
  return KnownFile::Identified;
}

std::optional<CorrectionOutcome> FolderRun::Check(int32_t i) {
  CloseLetGo();
  if (!IsFile(i)) return std::nullopt;
  // The folder flushes after the renames of this check are left to the line (Deliver), so that
  // the files in flight in one folder share them.
  DurabilityBatch batch(context_.flushes, context_.calls);
  jpeg::WriteContext write;
  write.calls = &context_.calls;
  write.durability = &batch;
  write.backups = &context_.backups;
  // Which file a plain name is, the search has mostly told already; beside a plain name in a
  // folder whose listing showed no backup, none is looked for.
  const FileEntry* entry = list_.Entry(i);
  platform::FileId identity;
  const bool known = entry->identified != 0 && entry->isLink == 0;
  if (known) identity = entry->id;
  write.listed = entry->isLink == 0;
  const FileCheck check = CheckOneFile(write, list_.Path(i), context_.wantedDpi, context_.mode,
                                       known ? &identity : nullptr);
  CheckNotes noted{check.restored, batch.Take(), check.failure, check.lock};
  if (noted.restored || !noted.renames.empty() || noted.lock) {
    std::lock_guard<std::mutex> lock(notesMutex_);
    notes_[i] = std::move(noted);
  }
  return check.outcome;
}

// A line that records a change, a failure or a file put back goes out at once (a run killed
// after it must not hide what it did); the lines of files only checked may wait a moment.
bool FolderRun::Deliver(int32_t i, std::optional<CorrectionOutcome> outcome) {
  if (!outcome.has_value()) {
    if (list_.unreadFolders.empty() || list_.Entry(i) == nullptr) return false;
    const int32_t failedBefore = counts_.failed;
    ReportUnreadFolder(list_.Path(i));
    return counts_.failed != failedBefore;
  }
  CheckNotes noted;
  {
    std::lock_guard<std::mutex> lock(notesMutex_);
    const auto it = notes_.find(i);
    if (it != notes_.end()) {
      noted = std::move(it->second);
      notes_.erase(it);
    }
  }
  if (noted.restored) PrintRestoredLine(list_.Path(i));
  // One flush of the folder makes this rename and every one before it there durable; a file
  // whose rename cannot be made durable is not reported as written.
  CorrectionOutcome settled = *outcome;
  if (!noted.renames.empty() && !context_.flushes.MakeDurable(context_.calls, noted.renames) &&
      settled == Corrected) {
    settled = Failed;
    noted.failure = jpeg::WriteFailure::NotDurable;
  }
  Report(list_.Path(i), settled);
  // The lock goes once the line is out (job.pause), which follows at once for a written file.
  const bool locked = noted.lock != nullptr;
  if (locked) printedLocks_.push_back(std::move(noted.lock));
  return locked || noted.restored || settled == Failed ||
         (settled == Corrected && context_.mode == RunMode::Correct);
}

// Temporary files a killed run left beside the files of this one go first, once per folder (a
// check-only run removes nothing). The same look tells which folders hold no backup: one listing
// of a folder spares a look-up beside each of its files.
void FolderRun::LookForLeftFiles(int32_t n) {
  std::set<std::string> folders;
  const char* lastFolder = nullptr;  // the files of one folder stand together in the list
  for (int32_t i = 0; i < n; ++i) {
    if (!IsFile(i)) continue;
    const char* folder = list_.Folder(i);
    if (lastFolder != nullptr && std::strcmp(folder, lastFolder) == 0) continue;
    lastFolder = folder;
    if (!folders.insert(folder).second) continue;
    if (!jpeg::LookForLeftFiles(folder, context_.mode == RunMode::Correct).backupsMayStand) {
      context_.backups.ListedWithoutBackups(folder);
    }
  }
}

InFlightJob FolderRun::Job() {
  InFlightJob job;
  job.known = [this](int32_t i, platform::FileId& identity) { return Known(i, identity); };
  job.identify = [this](int32_t i, platform::FileId& identity) {
    return IsFile(i) && platform::GetFileId(list_.Path(i), identity) == Status::Ok;
  };
  job.check = [this](int32_t i) { return Check(i); };
  job.deliver = [this](int32_t i, std::optional<CorrectionOutcome> outcome) {
    return Deliver(i, outcome);
  };
  job.stop = [] { return platform::InterruptRequested(); };
  // The lines go out when the run asks (files_in_flight.h): at once after a change or a failure,
  // whenever it would wait for a file with several in flight, once lines of checked files waited
  // a moment (seen after a check), and before the summary.
  job.pause = [this] {
    std::fflush(stdout);
    LetGo();
  };
  return job;
}

RunCounts FolderRun::Finish() {
  for (const UnheldItem& item : list_.unheld) {
    if (!item.isFolder) Report(item.path, Failed);
  }
  for (std::size_t k = 0; k < list_.unreadFolders.size(); ++k) {
    if (!unreadReported_[k]) ReportUnreadFolder(list_.unreadFolders[k].path);
  }
  list_.Reset();
  std::printf("\n\nKontrollierte Bilddateien : %i\n\n", static_cast<int>(counts_.checked));
  if (context_.mode == RunMode::CheckOnly) {
    std::printf("   ... %d Bilddateien waeren zu aendern auf %d dpi\n",
                static_cast<int>(counts_.corrected), static_cast<int>(context_.wantedDpi));
  } else {
    std::printf("   ... %i Bilddateien geaendert auf %i dpi\n",
                static_cast<int>(counts_.corrected), static_cast<int>(context_.wantedDpi));
  }
  std::printf("   ... %i Bilddateien konnten nicht geaendert werden\n",
              static_cast<int>(counts_.failed));
  return counts_;
}

}  // namespace

RunCounts RunDirectory(std::string& targetPath, int32_t wantedDpi, bool withSubfolders,
                       int workers, RunMode mode, const FileCalls& calls, bool allFormats) {
  // A mistyped or unmounted folder is said to be missing, not reported as a run over no files.
  const Status folderStatus = ProbeTargetFolder(targetPath);
  if (folderStatus == Status::NotFound) {
    PrintMissingFolderLine(targetPath);
    RunCounts missing;
    missing.folderMissing = true;
    return missing;
  }

  FileList list;
  const char* extensions = allFormats ? kAllFormatsExtensions : "jpg";
  const int32_t n = withSubfolders ? list.FindAllInTree(targetPath, extensions)
                                   : list.FindFiles(targetPath, extensions);
  // The tree search notes an unreadable root itself; the search of one folder does not.
  if (!withSubfolders && folderStatus != Status::Ok) {
    list.unreadFolders.push_back(UnreadFolder{targetPath, folderStatus});
  }
  RunContext context{wantedDpi, mode, workers, calls, {}, {}};
  // The list is only read while the files are in flight; its texts stay where they are.
  FolderRun run(context, list);
  run.ReportUnreadFolder(targetPath);
  run.LookForLeftFiles(n);
  {
    // An interrupt while files are in flight lets them finish and starts no further one.
    platform::InterruptHold hold;
    RunFilesInFlight(n, context.workers, run.Job());
  }
  // Stopped: the lines so far, no summary.
  if (platform::InterruptRequested()) return run.counts();
  return run.Finish();
}

}  // namespace densitor
