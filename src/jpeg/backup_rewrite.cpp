#include "jpeg/backup_rewrite.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fileutil/safe_write.h"
#include "jpeg/backup_match.h"
#include "platform/file_locks.h"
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

// Reads through the descriptor of `file`, its position untouched.
ReadExact StreamBytes(const FileCalls& calls, std::FILE* file) {
  return [&calls, file](uint64_t at, uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    return calls.ReadStreamAt(file, at, data, size, got) && got == size;
  };
}

ReadExact ReaderBytes(const FileCalls& calls, platform::QuietReader& reader) {
  return [&calls, &reader](uint64_t at, uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    return calls.ReadAt(reader, at, data, size, got) && got == size;
  };
}

// Whether the file open in `file` ends at `size`: no byte stands there.
bool EndsAt(const FileCalls& calls, std::FILE* file, uint64_t size) {
  uint8_t beyond = 0;
  std::size_t got = 1;
  return calls.ReadStreamAt(file, size, &beyond, 1, got) && got == 0;
}

// Writes the backup's `size` bytes (`old` holds it) over `target` from its start, cuts it to that
// size and flushes it to the disk; the first two bytes go last (BlankStart). Then the file is
// read back whole: true only when it is the backup's content byte for byte (a write the disk
// dropped shows here). The backup stays.
// `locked`, when given, is the writer lock's own stream on the target: the put back goes through a
// second stream on it (on Win32 no other open may write while the lock stands).
bool PutBack(const FileCalls& calls, const std::string& target, platform::QuietReader& old,
             uint64_t size, std::FILE* locked = nullptr) {
  Stream out(calls, locked != nullptr ? calls.Duplicate(locked)
                                      : OpenForUpdateKeepingAttributes(calls, target));
  if (!out) return false;
  constexpr uint64_t kStart = sizeof kBlankStart;
  uint64_t copied = 0;
  uint64_t start = 0;
  const bool ok =
      size >= kStart && BlankStart(calls, out.get()) && calls.Seek(out.get(), kStart) &&
      CopyToEnd(calls, old, kStart, out.get(), {}, copied) && copied == size - kStart &&
      calls.Truncate(out.get(), size) && calls.FlushToDisk(out.get()) &&
      calls.Seek(out.get(), 0) && CopyRange(calls, old, 0, kStart, out.get(), {}, start) &&
      start == kStart && calls.FlushToDisk(out.get()) &&
      SameBytes(StreamBytes(calls, out.get()), ReaderBytes(calls, old), size) &&
      EndsAt(calls, out.get(), size);
  return out.Close() && ok;
}

// Takes the writer lock on the photo `target` (`now`: what a look saw of it) for putting it back,
// its read-only bit cleared for the open alone; false when another run holds it or the name now
// leads to another file. Where the file system takes no lock, true with nothing held.
bool LockForPutBack(const std::string& target, const platform::ItemInfo& now,
                    platform::LockedFile& lock) {
  uint32_t attributes = 0;
  const bool readOnly = platform::QueryAttributes(target, attributes) == Status::Ok &&
                        (attributes & kAttrReadOnly) != 0;
  if (readOnly) platform::ApplyAttributes(target, 0);
  const Status status = lock.Open(target, now.id, true);
  if (readOnly) platform::ApplyAttributes(target, attributes);
  if (status == Status::Ok) std::setvbuf(lock.stream(), nullptr, _IONBF, 0);
  return status == Status::Ok || status == Status::Unsupported;
}

}  // namespace

bool BackupStands(const WriteContext& context, const MetadataGuard& guard) {
  if (context.NoBackupBeside(guard.target())) return false;
  platform::ItemInfo info;
  return platform::LookUpItem(BackupPathOf(guard.target(), guard.identity()), false, info) !=
         Status::NotFound;
}

namespace {

// Whether the backup being written (`written`, `size` bytes) holds the photo's content byte for
// byte: the photo (`file`) ends where the backup does, and every byte the backup reads back is the
// photo's. A disk that dropped or garbled a write of the backup shows here, before the photo is
// touched.
bool HoldsPhoto(const FileCalls& calls, const ReadExact& written, platform::QuietReader& file,
                uint64_t size) {
  uint8_t beyond = 0;
  std::size_t got = 1;
  return file.size() == size && calls.ReadAt(file, size, &beyond, 1, got) && got == 0 &&
         SameBytes(written, ReaderBytes(calls, file), size);
}

// Step 1 of InsertInPlace: the backup of the guarded file, written beside it through the safe
// write (a complete copy, flushed, read back and compared with the file, with the file's stamps)
// and renamed to `backupPath`, durably. `size` is the file's size as copied. False, with no backup
// standing, when that fails.
bool WriteBackup(const WriteContext& context, MetadataGuard& guard, platform::QuietReader& file,
                 const std::string& backupPath, uint64_t& size) {
  const FileCalls& calls = context.Calls();
  SafeWrite backup(calls, guard.target());
  if (!backup.Create()) return false;
  const Copied copied = backup.CopyFrom(file, 0, file.size());
  size = backup.written();
  const auto throughDescriptor = [&](std::FILE* written) {
    return HoldsPhoto(calls, StreamBytes(calls, written), file, size);
  };
  const auto byName = [&](const std::string& path) {
    platform::QuietReader written;
    return calls.OpenReader(path, written) && written.size() == size &&
           HoldsPhoto(calls, ReaderBytes(calls, written), file, size);
  };
  const bool ok = copied == Copied::All && size >= 2 && backup.FlushToDisk() &&
                  backup.Verify(throughDescriptor, byName) && backup.Close();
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

// Whether the file open in `out` is the plan's new content of the backup `old` holds (`size`
// bytes), byte for byte and no longer.
bool HoldsNewContent(const FileCalls& calls, std::FILE* out, platform::QuietReader& old,
                     uint64_t size, const WritePlan& plan) {
  std::vector<uint8_t> oldStart(static_cast<std::size_t>(std::min(OldPiecesEnd(plan), size)));
  const ReadExact oldBytes = ReaderBytes(calls, old);
  if (!oldBytes(0, oldStart.data(), oldStart.size())) return false;
  const NewContent fresh = PlannedNewContent(oldStart, plan);
  return WholeNew(StreamBytes(calls, out), size + fresh.growth, oldBytes, size, fresh) &&
         EndsAt(calls, out, size + fresh.growth);
}

}  // namespace

// A file with several hard links cannot be replaced by another file without losing its links, so
// it is rewritten in place, behind a backup:
//  1. a complete copy of the old content is written to a temporary file beside it, flushed to the
//     disk, read back and compared with the file byte for byte, given the file's stamps and
//     renamed, durably, to the backup's name (BackupPathOf); a disk that dropped a write of it,
//     or a flush that failed, ends the write here with the file untouched;
//  2. the file's start-of-image marker gives way to zeros on the disk (BlankStart), and the file
//     is grown by the new bytes, so a full disk shows before any other old byte changes;
//  3. the new content is written over the file from the start, but for its marker, and flushed to
//     the disk; then the marker, flushed too, and the whole file is read back and compared with
//     the new content the plan gives the backup's content;
//  4. the backup is removed.
// When step 2, 3 or 4 fails, the old content is put back from the backup, the file cut to its old
// size, read back and compared with the backup, and the backup removed. If the process is killed (or the machine fails) during steps 2 to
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
  const bool opened = calls.OpenReader(backupPath, old) && old.size() == size;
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
            calls.FlushToDisk(out.get()) && ReadBack(calls, out.get(), plan) &&
            HoldsNewContent(calls, out.get(), old, size, plan);
  ok = out.Close() && ok;
  // The file is certified only once no backup stands beside it.
  if (ok) {
    old.Close();  // Win32 removes no open file
    if (calls.Remove(backupPath)) {
      if (context.backups != nullptr) context.backups->Gone(backupPath);
      return true;
    }
    if (!calls.OpenReader(backupPath, old) || old.size() != size) return false;
  }
  // Something failed, or the new content may not have landed: the old content goes back. When
  // that fails too, the backup stays for the next run (and this one looks for backups from now
  // on).
  const bool putBack = PutBack(calls, guard.target(), old, size, guard.lockedStream());
  old.Close();
  if (putBack) RemoveBackup(context, backupPath);
  return false;
}

namespace {

// Whether the item under the backup's name (`backup`, not followed) can be the backup of the
// file `photo` describes at all: a regular file of its own (no link, no folder; not a second name
// of the photo, as a tool that merges identical files makes of a backup with the photo's content
// and stamps), of the photo's owner (not a file someone else put there), holding a start marker.
bool MayBeBackupOf(const platform::ItemInfo& backup, const platform::ItemInfo& photo) {
  return backup.isRegular && !backup.isLink && backup.id != photo.id &&
         backup.owner == photo.owner && backup.size >= 2;
}

// Whether the photo (`photo`, `photoSize` bytes) is what an in-place rewrite of its backup's
// content (`old`, `oldSize` bytes), or putting it back after that, can have left
// (LeftByRewrite). The new content of that rewrite is not recorded: it is planned anew from the
// backup's content for each resolution the photo's header says and each choice of records, and
// only one that makes the photo what the rewrite leaves counts. Where the header is the old one
// again (putting back got past it), only the old content moved by the growth can stand behind it.
bool LeftByRewriteOf(const FileCalls& calls, platform::QuietReader& photo, uint64_t photoSize,
                     platform::QuietReader& old, uint64_t oldSize) {
  if (oldSize < 2 || photoSize < oldSize || photoSize - oldSize > kMostGrowth) return false;
  const uint64_t growth = photoSize - oldSize;
  const ReadExact photoBytes = ReaderBytes(calls, photo);
  const ReadExact oldBytes = ReaderBytes(calls, old);
  const ReadAtFunction readOld = [&calls, &old](uint64_t at, uint8_t* data, std::size_t size,
                                                std::size_t& got) {
    if (!calls.ReadAt(old, at, data, size, got)) got = 0;
  };
  const HeaderIndex header = WalkHeader(readOld, oldSize);
  if (!header.isJpeg || !header.complete || header.headerEnd > oldSize) return false;
  std::vector<uint8_t> oldHeader(static_cast<std::size_t>(header.headerEnd));
  std::vector<uint8_t> photoStart(
      static_cast<std::size_t>(std::min(photoSize, header.headerEnd + growth)));
  if (!oldBytes(0, oldHeader.data(), oldHeader.size()) ||
      !photoBytes(0, photoStart.data(), photoStart.size())) {
    return false;
  }
  for (const NewContent& fresh : CandidateNewContents(header, oldHeader, photoStart, growth)) {
    if (LeftByRewrite(photoBytes, photoSize, oldBytes, oldSize, &fresh)) return true;
  }
  return LeftByRewrite(photoBytes, photoSize, oldBytes, oldSize, nullptr);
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
  // A backup that cannot be the photo's is refused before a byte of either is read.
  if (found != Status::Ok || platform::LookUpItem(target, true, now) != Status::Ok ||
      !MayBeBackupOf(backup, now) || platform::GetFileTimesUtc(backupPath, times) != Status::Ok ||
      platform::GetFileTimesUtc(target, timesNow) != Status::Ok) {
    return BackupRestore::NotRestored;
  }
  platform::QuietReader old;
  if (!calls.OpenReader(backupPath, old) || old.size() != backup.size) {
    return BackupRestore::NotRestored;
  }
  // One writer at a time: a photo another run holds (it may be rewriting it right now, its backup
  // beside it) is neither looked at nor put back. Where the file system takes no lock, as before.
  platform::LockedFile lock;
  if (!LockForPutBack(target, now, lock)) return BackupRestore::NotRestored;
  {
    platform::QuietReader file;
    const bool usable = calls.OpenReader(target, file) && file.size() == now.size &&
                        LeftByRewriteOf(calls, file, now.size, old, backup.size);
    file.Close();
    if (!usable) {
      platform::SetFileTimesUtc(target, timesNow);  // the look is no access of the photo's
      return BackupRestore::NotRestored;
    }
  }
  const bool putBack = PutBack(calls, target, old, backup.size, lock.stream());
  old.Close();  // Win32 removes no open file
  if (!putBack) return BackupRestore::NotRestored;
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
