#include "jpeg/backup_rewrite.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fileutil/safe_write.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/times.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/write_copying.h"

namespace densitor::jpeg {

namespace {

// Removes a backup; true when none stands there any more.
bool RemoveBackup(const WriteContext& context, const std::string& backupPath) {
  const Status removed = platform::RemoveFile(backupPath);
  if (removed != Status::Ok && removed != Status::NotFound) return false;
  if (context.backups != nullptr) context.backups->Gone(backupPath);
  return true;
}

// Opens `target` for update, its read-only bit cleared for the open alone.
std::FILE* OpenForUpdateKeepingAttributes(const FileCalls& calls, const std::string& target) {
  uint32_t attributes = 0;
  if (platform::QueryAttributes(target, attributes) != Status::Ok) return nullptr;
  platform::ApplyAttributes(target, 0);
  std::FILE* file = calls.Open(target, "rb+");
  platform::ApplyAttributes(target, attributes);
  return file;
}

// While a file is rewritten in place, its first two bytes, the start-of-image marker, are zeros:
// killed part way, or cut off by a power failure, the file is no JPEG to any reader until it is
// put back, instead of a mix of old and new that a check through another of its names (a hard
// link in another folder, which does not see the backup) could take for a photo in order. The
// zeros are on the disk before any other byte changes, and the marker comes back last.
constexpr uint8_t kBlankStart[2] = {0x00, 0x00};

// Writes the zeros over the start of `out` and puts them on the disk.
bool BlankStart(const FileCalls& calls, std::FILE* out) {
  return calls.Seek(out, 0) && calls.Write(out, kBlankStart, sizeof kBlankStart) &&
         calls.FlushToDisk(out);
}

// Writes the backup's `size` bytes over `target` from its start, cuts it to that size and flushes
// it to the disk; the first two bytes go last (BlankStart). The backup stays.
bool PutBack(const FileCalls& calls, const std::string& target, const std::string& backupPath,
             uint64_t size) {
  platform::QuietReader old;
  if (!calls.OpenReader(backupPath, old)) return false;
  Stream out(calls, OpenForUpdateKeepingAttributes(calls, target));
  if (!out) return false;
  constexpr uint64_t kStart = sizeof kBlankStart;
  uint64_t copied = 0;
  uint64_t start = 0;
  const bool ok =
      size >= kStart && BlankStart(calls, out.get()) && calls.Seek(out.get(), kStart) &&
      CopyToEnd(calls, old, kStart, out.get(), {}, copied) && copied == size - kStart &&
      calls.Truncate(out.get(), size) && calls.FlushToDisk(out.get()) &&
      calls.Seek(out.get(), 0) && CopyRange(calls, old, 0, kStart, out.get(), {}, start) &&
      start == kStart && calls.FlushToDisk(out.get());
  return out.Close() && ok;
}

}  // namespace

bool BackupStands(const WriteContext& context, const MetadataGuard& guard) {
  if (context.NoBackupBeside(guard.target())) return false;
  platform::ItemInfo info;
  return platform::LookUpItem(BackupPathOf(guard.target(), guard.identity()), false, info) !=
         Status::NotFound;
}

// A file with several hard links cannot be replaced by another file without losing its links, so
// it is rewritten in place, behind a backup:
//  1. a complete copy of the old content is written to a temporary file beside it, flushed to the
//     disk, given the file's stamps and renamed, durably, to the backup's name (BackupPathOf);
//  2. the file's start-of-image marker gives way to zeros on the disk (BlankStart), and the file
//     is grown by the new bytes, so a full disk shows before any other old byte changes;
//  3. the new content is written over the file from the start, but for its marker, and flushed to
//     the disk; then the marker, flushed too, and all is read back;
//  4. the backup is removed.
// When step 2, 3 or 4 fails, the old content is put back from the backup, the file cut to its old
// size and the backup removed. If the process is killed (or the machine fails) during steps 2 to
// 4, the file may be a mix of old and new content with its backup beside it, and no JPEG while
// its marker is zeros; the next check of the file puts it back (RestoreFromBackup) before anything
// else. The same holds when putting the old content back fails.
namespace {

// Step 1 of InsertInPlace: the backup of the guarded file, written beside it through the safe
// write (a complete copy, flushed, with the file's stamps) and renamed to `backupPath`, durably.
// `size` is the file's size as copied. False, with no backup standing, when that fails.
bool WriteBackup(const WriteContext& context, MetadataGuard& guard, platform::QuietReader& file,
                 const std::string& backupPath, uint64_t& size) {
  SafeWrite backup(context.Calls(), guard.target());
  if (!backup.Create()) return false;
  const Copied copied = backup.CopyFrom(file, 0, file.size());
  size = backup.written();
  const bool ok = (copied == Copied::All || copied == Copied::Ended) && backup.FlushToDisk() &&
                  backup.Close() && size >= 2;
  if (!ok) return false;  // the new file is discarded
  // Noted before it can stand: from now on every look for a backup looks.
  if (context.backups != nullptr) context.backups->MayStand(backupPath);
  Keeping keeping;
  keeping.by = KeepBy::Rename;
  keeping.stamps = &guard.facts().times;  // putting the backup back gives the stamps back too
  switch (backup.Keep(keeping, &backupPath)) {
    case KeepResult::Kept: return true;
    case KeepResult::NotDurable: RemoveBackup(context, backupPath); return false;
    case KeepResult::NotKept: break;
  }
  if (context.backups != nullptr) context.backups->Gone(backupPath);
  return false;
}

}  // namespace

// A file with several hard links cannot be replaced by another file without losing its links, so
// it is rewritten in place, behind a backup:
//  1. a complete copy of the old content is written to a temporary file beside it, flushed to the
//     disk, given the file's stamps and renamed, durably, to the backup's name (BackupPathOf);
//  2. the file's start-of-image marker gives way to zeros on the disk (BlankStart), and the file
//     is grown by the new bytes, so a full disk shows before any other old byte changes;
//  3. the new content is written over the file from the start, but for its marker, and flushed to
//     the disk; then the marker, flushed too, and all is read back;
//  4. the backup is removed.
// When step 2, 3 or 4 fails, the old content is put back from the backup, the file cut to its old
// size and the backup removed. If the process is killed (or the machine fails) during steps 2 to
// 4, the file may be a mix of old and new content with its backup beside it, and no JPEG while
// its marker is zeros; the next check of the file puts it back (RestoreFromBackup) before anything
// else. The same holds when putting the old content back fails.
bool InsertInPlace(const WriteContext& context, MetadataGuard& guard, platform::QuietReader& file,
                   const WritePlan& plan) {
  // The copy would refuse such a plan only after the file's marker gave way: refused here, the
  // file is never touched.
  if (!PiecesInOrder(plan)) return false;
  const FileCalls& calls = context.Calls();
  const std::string backupPath = BackupPathOf(guard.target(), guard.identity());
  uint64_t size = 0;
  if (!WriteBackup(context, guard, file, backupPath, size)) return false;
  file.Close();
  platform::QuietReader old;
  const bool opened = calls.OpenReader(backupPath, old);
  Stream out(calls, opened ? guard.OpenForUpdate() : nullptr);
  if (!opened || !out) {
    old.Close();  // Win32 removes no open file
    RemoveBackup(context, backupPath);
    return false;
  }

  const std::vector<uint8_t> growth(plan.Growth());
  // The new content goes down with the zeros in place of its marker (BlankStart), which it gets
  // last.
  WritePlan blanked = plan;
  blanked.edits.push_back(ByteEdit{0, {kStartOfImage.begin(), kStartOfImage.end()},
                                   {std::begin(kBlankStart), std::end(kBlankStart)}});
  uint64_t copied = 0;
  bool ok = BlankStart(calls, out.get()) && calls.Seek(out.get(), size) &&
            calls.Write(out.get(), growth.data(), growth.size()) && calls.Flush(out.get()) &&
            calls.Seek(out.get(), 0) && CopyPlanned(calls, old, {}, out.get(), blanked, copied) &&
            copied == size + growth.size() && calls.FlushToDisk(out.get()) &&
            calls.Seek(out.get(), 0) &&
            calls.Write(out.get(), kStartOfImage.data(), kStartOfImage.size()) &&
            calls.FlushToDisk(out.get()) && ReadBack(calls, out.get(), plan);
  ok = out.Close() && ok;
  old.Close();
  // The file is certified only once no backup stands beside it.
  if (ok && calls.Remove(backupPath)) {
    if (context.backups != nullptr) context.backups->Gone(backupPath);
    return true;
  }
  // Something failed, or the new content may not have landed: the old content goes back. When
  // that fails too, the backup stays for the next run (and this one looks for backups from now
  // on).
  if (PutBack(calls, guard.target(), backupPath, size)) RemoveBackup(context, backupPath);
  return false;
}

namespace {

// Whether `now` (the file, `nowSize` bytes) is what an in-place rewrite of `old` (its backup,
// `oldSize` bytes) or an attempt to put it back can have left; see RestoreFromBackup.
bool LeftByRewrite(const FileCalls& calls, std::FILE* now, uint64_t nowSize, std::FILE* old,
                   uint64_t oldSize) {
  constexpr uint64_t kMostGrowth = 4 * (2 + 65535);  // a few segments
  if (oldSize < 2 || nowSize < oldSize || nowSize - oldSize > kMostGrowth) return false;
  const uint64_t growth = nowSize - oldSize;
  const HeaderIndex header = WalkHeader(old);
  if (!header.isJpeg || !header.complete) return false;
  std::vector<uint8_t> here(kCopyPieceSize), same(kCopyPieceSize), moved(kCopyPieceSize);
  auto readAt = [&calls](std::FILE* file, uint64_t at, std::vector<uint8_t>& into,
                         std::size_t size) {
    std::size_t got = 0;
    return calls.Seek(file, at) && calls.Read(file, into.data(), size, got) && got == size;
  };
  for (uint64_t at = header.headerEnd + growth; at < nowSize;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(kCopyPieceSize, nowSize - at));
    const std::size_t inOld =
        at < oldSize ? static_cast<std::size_t>(std::min<uint64_t>(n, oldSize - at)) : 0;
    std::fill(same.begin(), same.end(), uint8_t{0});  // the growth is written as zeros first
    if (!readAt(now, at, here, n) || !readAt(old, at - growth, moved, n) ||
        (inOld > 0 && !readAt(old, at, same, inOld))) {
      return false;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (here[k] != same[k] && here[k] != moved[k]) return false;
    }
    at += n;
  }
  return true;
}

// The file `path` names (the target of a symbolic link) and the name its backup would have; false
// when the file cannot be examined. A plain file costs one look-up, none when `known` tells which
// file it is: every file of a run comes here.
bool WhereBackupWouldStand(const std::string& path, const platform::FileId* known,
                           std::string& target, std::string& backupPath) {
  if (known != nullptr) {
    target = path;
    backupPath = BackupPathOf(path, *known);
    return true;
  }
  platform::ItemInfo item;
  if (platform::LookUpItem(path, false, item) != Status::Ok) return false;
  platform::FileId identity = item.id;
  target = path;
  if (item.isLink) {
    target = platform::ResolveForWrite(path);
    if (platform::GetFileId(target, identity) != Status::Ok) return false;
  }
  backupPath = BackupPathOf(target, identity);
  return true;
}

}  // namespace

std::string BackupPathOf(const std::string& target, const platform::FileId& identity) {
  char name[40];
  std::snprintf(name, sizeof name, ".densitor-%016llx.bak",
                static_cast<unsigned long long>(identity.index));
  return FolderPart(target) + name;
}

void BackupWatch::ListedWithoutBackups(const std::string& folder) {
  std::string listed = folder;
  if (!listed.empty() && listed.back() != '/' && listed.back() != platform::kPathSeparator) {
    listed += platform::kPathSeparator;
  }
  listedWithout_.insert(std::move(listed));
}

bool BackupWatch::NoneBeside(const std::string& target) const {
  return standingCount_.load() == 0 && listedWithout_.contains(FolderPart(target));
}

void BackupWatch::MayStand(const std::string& backupPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  standing_.insert(backupPath);
  standingCount_ = standing_.size();
}

void BackupWatch::Gone(const std::string& backupPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  standing_.erase(backupPath);
  standingCount_ = standing_.size();
}

BackupRestore RestoreFromBackup(const std::string& path, const platform::FileId* known,
                                const WriteContext& context) {
  if (context.NoBackupBeside(path)) return BackupRestore::NoBackup;
  const FileCalls& calls = context.Calls();
  std::string target;
  std::string backupPath;
  if (!WhereBackupWouldStand(path, known, target, backupPath)) return BackupRestore::NoBackup;
  platform::ItemInfo backup;
  const Status found = platform::LookUpItem(backupPath, false, backup);
  if (found == Status::NotFound) return BackupRestore::NoBackup;
  platform::ItemInfo now;
  platform::FileTimesUtc times;  // the file's old stamps travel with its backup
  platform::FileTimesUtc timesNow;
  if (found != Status::Ok || !backup.isRegular ||
      platform::LookUpItem(target, true, now) != Status::Ok ||
      platform::GetFileTimesUtc(backupPath, times) != Status::Ok ||
      platform::GetFileTimesUtc(target, timesNow) != Status::Ok) {
    return BackupRestore::NotRestored;
  }
  {
    Stream old(calls, calls.Open(backupPath, "rb"));
    Stream file(calls, old ? calls.Open(target, "rb") : nullptr);
    const bool usable =
        file && LeftByRewrite(calls, file.get(), now.size, old.get(), backup.size);
    file.Close();
    if (!usable) {
      platform::SetFileTimesUtc(target, timesNow);  // the look is no access of the photo's
      return BackupRestore::NotRestored;
    }
  }
  if (!PutBack(calls, target, backupPath, backup.size)) return BackupRestore::NotRestored;
  platform::SetFileTimesUtc(target, times);
  if (!calls.Remove(backupPath)) return BackupRestore::NotRestored;
  if (context.backups != nullptr) context.backups->Gone(backupPath);
  return BackupRestore::Restored;
}

bool BackupStandsBeside(const std::string& path, const platform::FileId* known,
                        const WriteContext& context) {
  if (context.NoBackupBeside(path)) return false;
  std::string target;
  std::string backupPath;
  if (!WhereBackupWouldStand(path, known, target, backupPath)) return false;
  platform::ItemInfo backup;
  return platform::LookUpItem(backupPath, false, backup) != Status::NotFound;
}

}  // namespace densitor::jpeg
