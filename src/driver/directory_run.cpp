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
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "driver/files_in_flight.h"
#include "filelist/file_list.h"
#include "fileutil/reconnect_retry.h"
#include "jpeg/backup_rewrite.h"
#include "jpeg/durable_renames.h"
#include "jpeg/leftover_files.h"
#include "platform/file_status.h"
#include "platform/interrupts.h"
#include "platform/paths.h"

namespace densitor {

RunCounts RunDirectory(std::string& targetPath, int32_t wantedDpi, bool withSubfolders,
                       RunMode mode) {
  return RunDirectory(targetPath, wantedDpi, withSubfolders, WorkerCountFromEnvironment(), mode);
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

}  // namespace

RunCounts RunDirectory(std::string& targetPath, int32_t wantedDpi, bool withSubfolders,
                       int workers, RunMode mode) {
  // A mistyped or unmounted folder is said to be missing, not reported as a run over no files.
  const Status folderStatus = ProbeTargetFolder(targetPath);
  if (folderStatus == Status::NotFound) {
    PrintMissingFolderLine(targetPath);
    RunCounts missing;
    missing.folderMissing = true;
    return missing;
  }

  FileList list;
  const int32_t n = withSubfolders ? list.FindAllInTree(targetPath, "jpg")
                                   : list.FindFiles(targetPath, "jpg");
  // The tree search notes an unreadable root itself; the search of one folder does not.
  if (!withSubfolders && folderStatus != Status::Ok) {
    list.unreadFolders.push_back(UnreadFolder{targetPath, folderStatus});
  }

  int32_t checkedCount = 0;
  int32_t correctedCount = 0;
  int32_t failedCount = 0;
  auto report = [&](const std::string& path, CorrectionOutcome outcome) {
    PrintOutcomeLine(path, wantedDpi, outcome, mode);
    ++checkedCount;
    if (outcome == Corrected) ++correctedCount;
    if (outcome == Failed) ++failedCount;
  };

  // Folders the tree search could not read, reported at their entries.
  std::vector<bool> unreadReported(list.unreadFolders.size(), false);
  auto reportUnreadFolder = [&](const std::string& path) {
    for (std::size_t k = 0; k < list.unreadFolders.size(); ++k) {
      if (unreadReported[k] || list.unreadFolders[k].path != path) continue;
      unreadReported[k] = true;
      PrintUnreadFolderLine(path);
      ++checkedCount;
      ++failedCount;
    }
  };
  reportUnreadFolder(targetPath);

  // The list is only read while the files are in flight; its texts stay where they are.
  auto isFile = [&list](int32_t i) {
    const FileEntry* entry = list.Entry(i);
    return entry != nullptr && entry->isFolder == 0;
  };
  InFlightJob job;
  // Two names of one file must not be written at once; a check-only run writes nothing. The
  // search has mostly told which file an entry is already, so the system is asked only where it
  // has not (Win32).
  job.known = [&](int32_t i, platform::FileId& identity) {
    const FileEntry* entry = list.Entry(i);
    if (mode == RunMode::CheckOnly || entry == nullptr || entry->isFolder != 0) {
      return KnownFile::NoFile;
    }
    if (entry->identified == 0) return KnownFile::Unknown;
    identity = entry->id;
    return KnownFile::Identified;
  };
  job.identify = [&](int32_t i, platform::FileId& identity) {
    return isFile(i) && platform::GetFileId(list.Path(i), identity) == Status::Ok;
  };
  // What a check leaves for its line besides the outcome: a file put back from a backup before
  // its check (rare) gets a line saying so, and a file that took its new content by a rename is
  // reported only once that rename is durable. Kept only for the files in flight.
  struct CheckNotes {
    bool restored = false;
    std::vector<jpeg::PendingRename> renames;
  };
  std::mutex notesMutex;
  std::map<int32_t, CheckNotes> notes;
  // The folders whose listing showed no backup of an in-place rewrite (below): beside their plain
  // names none is looked for. Filled before the files go in flight, only read while they are.
  std::set<std::string, std::less<>> withoutBackups;
  job.check = [&](int32_t i) -> std::optional<CorrectionOutcome> {
    if (!isFile(i)) return std::nullopt;
    CheckNotes noted;
    // The folder flushes after the renames of this check are left to the line (below), so that
    // the files in flight in one folder share them.
    jpeg::RenameBatch batch;
    // Which file a plain name is, the search has mostly told already.
    const FileEntry* entry = list.Entry(i);
    platform::FileId identity;
    const bool known = entry->identified != 0 && entry->isLink == 0;
    if (known) identity = entry->id;
    std::optional<jpeg::NoBackupsListedIn> noBackups;
    if (entry->isLink == 0 && withoutBackups.contains(std::string_view(list.Folder(i)))) {
      noBackups.emplace(list.Folder(i));
    }
    const CorrectionOutcome outcome =
        CheckFile(list.Path(i), wantedDpi, mode, noted.restored, known ? &identity : nullptr);
    noted.renames = batch.Take();
    if (noted.restored || !noted.renames.empty()) {
      std::lock_guard<std::mutex> lock(notesMutex);
      notes[i] = std::move(noted);
    }
    return outcome;
  };
  // A line that records a change, a failure or a file put back goes out at once (a run killed
  // after it must not hide what it did); the lines of files only checked may wait a moment.
  job.deliver = [&](int32_t i, std::optional<CorrectionOutcome> outcome) {
    if (outcome.has_value()) {
      CheckNotes noted;
      {
        std::lock_guard<std::mutex> lock(notesMutex);
        const auto it = notes.find(i);
        if (it != notes.end()) {
          noted = std::move(it->second);
          notes.erase(it);
        }
      }
      if (noted.restored) PrintRestoredLine(list.Path(i));
      // One flush of the folder makes this rename and every one before it there durable; a file
      // whose rename cannot be made durable is not reported as written.
      CorrectionOutcome settled = *outcome;
      if (!noted.renames.empty() && !jpeg::MakeDurable(noted.renames) && settled == Corrected) {
        settled = Failed;
      }
      report(list.Path(i), settled);
      return noted.restored || settled == Failed ||
             (settled == Corrected && mode == RunMode::Correct);
    }
    if (!list.unreadFolders.empty() && list.Entry(i) != nullptr) {
      const int32_t failedBefore = failedCount;
      reportUnreadFolder(list.Path(i));
      return failedCount != failedBefore;
    }
    return false;
  };
  // Temporary files a killed run left beside the files of this one go first, once per folder (a
  // check-only run removes nothing). The same look tells which folders hold no backup: one
  // listing of a folder spares a look-up beside each of its files.
  std::set<std::string> folders;
  const char* lastFolder = nullptr;  // the files of one folder stand together in the list
  for (int32_t i = 0; i < n; ++i) {
    if (!isFile(i)) continue;
    const char* folder = list.Folder(i);
    if (lastFolder != nullptr && std::strcmp(folder, lastFolder) == 0) continue;
    lastFolder = folder;
    if (!folders.insert(folder).second) continue;
    if (!jpeg::LookForLeftFiles(folder, mode == RunMode::Correct).backupsMayStand) {
      withoutBackups.emplace(folder);
    }
  }

  job.stop = [] { return platform::InterruptRequested(); };
  // The lines go out when the run asks (files_in_flight.h): at once after a change or a failure,
  // whenever it would wait for a file with several in flight, once lines of checked files waited
  // a moment (seen after a check), and before the summary.
  job.pause = [] { std::fflush(stdout); };
  {
    // An interrupt while files are in flight lets them finish and starts no further one.
    platform::InterruptHold hold;
    RunFilesInFlight(n, workers, job);
  }
  if (platform::InterruptRequested()) {
    // Stopped: the lines so far, no summary.
    return RunCounts{checkedCount, correctedCount, failedCount};
  }

  for (const UnheldItem& item : list.unheld) {
    if (!item.isFolder) report(item.path, Failed);
  }
  for (std::size_t k = 0; k < list.unreadFolders.size(); ++k) {
    if (!unreadReported[k]) reportUnreadFolder(list.unreadFolders[k].path);
  }

  list.Reset();
  std::printf("\n\nKontrollierte Bilddateien : %i\n\n", static_cast<int>(checkedCount));
  if (mode == RunMode::CheckOnly) {
    std::printf("   ... %d Bilddateien waeren zu aendern auf %d dpi\n",
                static_cast<int>(correctedCount), static_cast<int>(wantedDpi));
  } else {
    std::printf("   ... %i Bilddateien geaendert auf %i dpi\n", static_cast<int>(correctedCount),
                static_cast<int>(wantedDpi));
  }
  std::printf("   ... %i Bilddateien konnten nicht geaendert werden\n",
              static_cast<int>(failedCount));
  return RunCounts{checkedCount, correctedCount, failedCount};
}

}  // namespace densitor
