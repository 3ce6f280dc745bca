#include "jpeg/jpeg_writing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jpeg/durable_renames.h"
#include "jpeg/file_calls.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/write_plan.h"
#include "platform/file_settings.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/times.h"

namespace densitor::jpeg {

namespace {

constexpr std::size_t kCopyPieceSize = 256 * 1024;
constexpr std::array<uint8_t, 2> kStartOfImage = {0xFF, 0xD8};
constexpr uint64_t kToTheEnd = UINT64_MAX;

// The folder that a NoBackupsListedIn of this thread names, with its separator at the end.
thread_local const std::string* tlListedWithoutBackups = nullptr;
// The backups of in-place rewrites that this process put down and has not seen removed (by the
// rewrite itself, or by putting its file back), and how many they are, for a look without the lock.
std::mutex gBackupsMutex;
std::set<std::string> gBackupsStanding;
std::atomic<std::size_t> gBackupsStandingCount{0};

void NoteBackupMayStand(const std::string& backupPath) {
  std::lock_guard<std::mutex> lock(gBackupsMutex);
  gBackupsStanding.insert(backupPath);
  gBackupsStandingCount = gBackupsStanding.size();
}

void NoteBackupGone(const std::string& backupPath) {
  std::lock_guard<std::mutex> lock(gBackupsMutex);
  gBackupsStanding.erase(backupPath);
  gBackupsStandingCount = gBackupsStanding.size();
}

// Removes a backup; true when none stands there any more.
bool RemoveBackup(const std::string& backupPath) {
  const Status removed = platform::RemoveFile(backupPath);
  if (removed != Status::Ok && removed != Status::NotFound) return false;
  NoteBackupGone(backupPath);
  return true;
}

// Whether the look for a backup beside `target` (no link) can be spared: its folder showed none
// when the run listed it, and no backup of this process may stand anywhere.
bool ListedWithoutBackups(const std::string& target) {
  return tlListedWithoutBackups != nullptr && gBackupsStandingCount.load() == 0 &&
         files::FolderPart(target) == *tlListedWithoutBackups;
}

// Keeps a file's time stamps and attributes across a write: taken at the start, given back at
// the end (times first, then attributes). Between ClearAttributes and GiveBackAttributes they are
// cleared, so that a read-only file can be opened for update or replaced; callers keep that
// window to the one call that needs it. What else the writers need to know of the file before
// they write (which file it is, whether its stamps can be given back, what a new file in its
// place must carry) comes from the same look.
class MetadataGuard {
 public:
  // Guards the file a write of `path` goes to: the target of a symbolic link (ResolveForWrite).
  explicit MetadataGuard(const std::string& path) {
    if (platform::ExamineForWrite(path, target_, facts_) != Status::Ok) return;
    settingsNow_ = facts_.settings;
    captured_ = (facts_.attributes & kAttrDirectory) == 0;
  }
  ~MetadataGuard() {
    if (!captured_) return;
    platform::SetFileTimesUtc(target_, facts_.times);
    platform::ApplyAttributes(target_, facts_.attributes);
  }
  MetadataGuard(const MetadataGuard&) = delete;
  MetadataGuard& operator=(const MetadataGuard&) = delete;

  bool captured() const { return captured_; }
  // Whether the target still has the size and the modification time it had when it was taken:
  // another program that wrote it meanwhile changed one or the other. The look also tells
  // whether its settings are as taken (SettingsAsTaken).
  bool Unchanged() {
    platform::FileFacts now;
    if (platform::ExamineFile(target_, now) != Status::Ok) return false;
    settingsNow_ = now.settings;
    return now.size == facts_.size && now.id == facts_.id &&
           FileTimeToU64(now.times.lastWrite) == FileTimeToU64(facts_.times.lastWrite) &&
           now.times.lastWriteNsRest == facts_.times.lastWriteNsRest;
  }
  // Whether the last look (Unchanged) saw the settings the first one saw, for certain.
  bool SettingsAsTaken() const { return platform::SameSettings(facts_.settings, settingsNow_); }
  bool readOnly() const { return (facts_.attributes & kAttrReadOnly) != 0; }
  const std::string& target() const { return target_; }
  const platform::FileFacts& facts() const { return facts_; }
  const platform::FileId& identity() const { return facts_.id; }
  uint32_t links() const { return facts_.links; }
  // Whether this process may give the file its stamps back (MaySetFileTimes).
  bool maySetTimes() const { return facts_.maySetTimes; }

  // Gives `path` the target's time stamps.
  void StampTimes(const std::string& path) const {
    platform::SetFileTimesUtc(path, facts_.times);
  }
  // The file in the target's place carries its stamps and attributes already (a new file that was
  // given them and renamed over it): nothing is given back at the end.
  void KeptByReplace() { captured_ = false; }

  void ClearAttributes() { platform::ApplyAttributes(target_, 0); }
  void GiveBackAttributes() { platform::ApplyAttributes(target_, facts_.attributes); }

  // Opens the target for update, its read-only bit (and any other but the archive bit) cleared
  // for the open alone.
  std::FILE* OpenForUpdate() {
    const bool clear = (facts_.attributes & ~kAttrArchive) != 0;
    if (clear) ClearAttributes();
    std::FILE* file = files::Open(target_, "rb+");
    if (clear) GiveBackAttributes();
    return file;
  }

 private:
  std::string target_;
  platform::FileFacts facts_;
  platform::FileSettings settingsNow_;
  bool captured_ = false;
};

// Whether nobody else is writing the target and it is as it was read: a download or a copy in
// progress is left alone. Where the system cannot tell about other writers, the size and the
// modification time still show a writer that has been at work. `reader`, when given, holds the
// target open: the system is asked through it.
bool NobodyElseWrites(MetadataGuard& guard, platform::QuietReader* reader = nullptr) {
  const Status writers = reader != nullptr ? reader->ProbeOtherWriters(guard.target())
                                           : platform::ProbeOtherWriters(guard.target());
  return (writers == Status::Ok || writers == Status::Unsupported) && guard.Unchanged();
}

// Writes the edits' new bytes (or, for `undo`, their old ones) and flushes the stream.
bool WriteEdits(std::FILE* file, const std::vector<ByteEdit>& edits, bool undo = false) {
  for (const ByteEdit& edit : edits) {
    const std::vector<uint8_t>& bytes = undo ? edit.before : edit.after;
    if (!files::Seek(file, edit.at) || !files::Write(file, bytes.data(), bytes.size())) {
      return false;
    }
  }
  return files::Flush(file);
}

// Memory kept from file to file (a new piece for each file made the memory allocator hand its
// pages back to the system and take them again every time). A writer borrows a piece for as long
// as it needs it and gives it back. The pieces are not kept per thread: an object with a
// destructor in thread-local storage is released at a thread's end, which the Windows build's
// run-time got wrong when the workers of a folder run ended (the heap was written over).
class Scratch {
 public:
  Scratch() {
    std::lock_guard<std::mutex> lock(Mutex());
    if (!Kept().empty()) {
      bytes_ = std::move(Kept().back());
      Kept().pop_back();
    }
  }
  ~Scratch() {
    std::lock_guard<std::mutex> lock(Mutex());
    Kept().push_back(std::move(bytes_));
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::vector<uint8_t>>& Kept() {
    static std::vector<std::vector<uint8_t>> kept;
    return kept;
  }

  std::vector<uint8_t> bytes_;
};

enum class Copied { All, Ended, Failed };

// Copies `from` from `at` up to `end` through memory onto the current position of `to`, with the
// edits put in; `copied` grows by the bytes copied. Ended: `from` ended before `end`.
Copied CopyThroughMemory(platform::QuietReader& from, uint64_t at, uint64_t end, std::FILE* to,
                         const std::vector<ByteEdit>& edits, uint64_t& copied) {
  if (at >= end) return Copied::All;
  // A piece kept from copy to copy: a new zeroed piece for each copy cost a mapping, its zeroing
  // and its unmapping every time.
  Scratch scratch;
  std::vector<uint8_t>& buffer = scratch.bytes();
  if (buffer.size() < kCopyPieceSize) buffer.resize(kCopyPieceSize);
  const std::span<uint8_t> piece(buffer.data(), kCopyPieceSize);
  while (at < end) {
    const uint64_t left = end - at;
    const std::size_t want = left < piece.size() ? static_cast<std::size_t>(left) : piece.size();
    std::size_t got = 0;
    if (!files::ReadAt(from, at, piece.data(), want, got)) return Copied::Failed;
    OverlayEdits(std::span<uint8_t>(piece.data(), got), at, edits);
    if (!files::Write(to, piece.data(), got)) return Copied::Failed;
    copied += got;
    at += got;
    if (got < want) return Copied::Ended;
  }
  return Copied::All;
}

// Copies `from` from `offset` up to `limit` (or its end as it was when it was opened: the writers
// see to it that nobody wrote it since) onto the current position of `to`, with the edits (at
// offsets of `from`) put in. The stretch behind the last edit goes through the system where it
// can (files::CopyInSystem: no byte passes through this process, and a network file system may
// copy on its server), the rest through memory. False when a read, write or copy failed or
// `from` ended before `limit`; `copied` counts the bytes copied.
bool CopyRange(platform::QuietReader& from, uint64_t offset, uint64_t limit, std::FILE* to,
               const std::vector<ByteEdit>& edits, uint64_t& copied) {
  copied = 0;
  const bool toTheEnd = limit == kToTheEnd;
  if (toTheEnd) limit = std::max(offset, from.size());
  uint64_t plain = offset;  // from here on no edit
  for (const ByteEdit& edit : edits) {
    const uint64_t editEnd = edit.at + edit.after.size();
    if (edit.at < limit && editEnd > plain) plain = std::min(editEnd, limit);
  }
  Copied result = CopyThroughMemory(from, offset, plain, to, edits, copied);
  if (result == Copied::All && plain < limit) {
    uint64_t inSystem = 0;
    const Status status = files::CopyInSystem(from, plain, limit - plain, to, inSystem);
    copied += inSystem;
    // Where the system could not copy, or its copy ended early (which a read confirms: a file
    // system that answers a copy with nothing must not cut the file short), memory takes over.
    if (status == Status::Unsupported || (status == Status::Ok && inSystem < limit - plain)) {
      result = CopyThroughMemory(from, plain + inSystem, limit, to, edits, copied);
    } else if (status != Status::Ok) {
      result = Copied::Failed;
    }
  }
  return result == Copied::All || (result == Copied::Ended && toTheEnd);
}

bool CopyToEnd(platform::QuietReader& from, uint64_t offset, std::FILE* to,
               const std::vector<ByteEdit>& edits, uint64_t& copied) {
  return CopyRange(from, offset, kToTheEnd, to, edits, copied);
}

// Writes the whole file `from` as the plan has it onto the current position of `to`: the edits put
// in and each splice's bytes in place of those it replaces. The part up to the end of the last
// splice or edit (a stretch of the header) is put together in memory and written with one write,
// from `known` (bytes of `from` from its start that were read already) where they reach, else
// read with one read; the rest goes as it stands (CopyRange). `written` counts the bytes written.
bool CopyPlanned(platform::QuietReader& from, std::span<const uint8_t> known, std::FILE* to,
                 const WritePlan& plan, uint64_t& written) {
  written = 0;
  uint64_t headEnd = 0;
  for (const Splice& splice : plan.splices) headEnd = std::max(headEnd, splice.at + splice.length);
  for (const ByteEdit& edit : plan.edits) headEnd = std::max(headEnd, edit.at + edit.after.size());
  std::vector<uint8_t> read;
  std::span<const uint8_t> head;
  if (headEnd <= known.size()) {
    head = known.first(static_cast<std::size_t>(headEnd));
  } else {
    read.resize(static_cast<std::size_t>(headEnd));
    std::size_t got = 0;
    if (!files::ReadAt(from, 0, read.data(), read.size(), got) || got != read.size()) return false;
    head = read;
  }
  std::vector<uint8_t> out;
  out.reserve(head.size() + static_cast<std::size_t>(plan.Growth()));
  // Bytes [at, end) of `from` go out with the edits put in.
  const auto take = [&](std::size_t at, std::size_t end) {
    const std::size_t was = out.size();
    out.insert(out.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
               head.begin() + static_cast<std::ptrdiff_t>(end));
    OverlayEdits(std::span<uint8_t>(out).subspan(was), at, plan.edits);
  };
  std::size_t at = 0;
  for (const Splice& splice : plan.splices) {
    take(at, static_cast<std::size_t>(splice.at));
    out.insert(out.end(), splice.bytes.begin(), splice.bytes.end());
    at = static_cast<std::size_t>(splice.at + splice.length);
  }
  take(at, head.size());
  if (!files::Write(to, out.data(), out.size())) return false;
  written = out.size();
  uint64_t copied = 0;
  const bool ok = CopyToEnd(from, headEnd, to, {}, copied);
  written += copied;
  return ok;
}

// Whether the file open in `file` now says what the plan wanted, read through its descriptor.
bool ReadBack(std::FILE* file, const WritePlan& plan) {
  const ReadAtFunction readAt = [file](uint64_t offset, uint8_t* data, std::size_t size,
                                       std::size_t& got) {
    if (!files::ReadStreamAt(file, offset, data, size, got)) got = 0;
  };
  return PlanHolds(plan, WalkHeader(readAt, UINT64_MAX, WalkScope::WholeHeader));
}

// The same for the file at `path`, opened anew for reading. Some network file systems hand out
// a new file's first descriptor for writing alone, whatever was asked: there the read back
// through it fails, and only this one can tell what the server holds.
bool ReadBackByName(const std::string& path, const WritePlan& plan) {
  platform::QuietReader reader;
  if (!files::OpenReader(path, reader)) return false;
  const ReadAtFunction readAt = [&reader](uint64_t offset, uint8_t* data, std::size_t size,
                                          std::size_t& got) {
    if (!files::ReadAt(reader, offset, data, size, got)) got = 0;
  };
  return PlanHolds(plan, WalkHeader(readAt, reader.size(), WalkScope::WholeHeader));
}

// Opens the target for patching. Unbuffered: each edit is one seek and one write of exactly its
// bytes, where a buffered update stream would read a block around every edit first (an XMP packet
// rewritten in place has hundreds of small edits).
std::FILE* OpenForPatching(MetadataGuard& guard) {
  std::FILE* file = guard.OpenForUpdate();
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// Patches the edits into the target. Whatever fails, the old bytes go back.
bool PatchInPlace(MetadataGuard& guard, const WritePlan& plan) {
  Stream file(OpenForPatching(guard));
  if (!file) return false;
  bool ok = WriteEdits(file.get(), plan.edits) && ReadBack(file.get(), plan);
  if (ok && file.Close()) return true;
  // A close that fails may mean that written bytes did not land, or that they did: put the old
  // ones back either way.
  if (!file) file.Reset(OpenForPatching(guard));
  if (file) {
    std::clearerr(file.get());
    WriteEdits(file.get(), plan.edits, true);
  }
  return false;
}

enum class Replacing { Done, Failed, WouldLoseSettings };

// The new content goes to a temporary file beside the target and replaces it in one step: killed
// at any instant or out of disk space, the target is the old or the new file. The new file gets
// what the target carries (owner, group, extended attributes, ACL, mode) while still empty;
// where the process cannot give all of it, nothing is written and WouldLoseSettings says so.
// `file` holds the target open for reading; `known` are its first bytes, read already.
Replacing InsertByReplacing(MetadataGuard& guard, platform::QuietReader& file,
                            std::span<const uint8_t> known, const WritePlan& plan) {
  std::string tempPath;
  Stream temp(files::CreateTemp(guard.target(), tempPath));
  if (!temp) return Replacing::Failed;
  if (platform::CarryOverSettingsTo(guard.target(), guard.facts().settings, temp.get()) !=
      Status::Ok) {
    temp.Close();
    platform::RemoveFile(tempPath);
    return Replacing::WouldLoseSettings;
  }
  uint64_t written = 0;
  // Read back through the same descriptor once it is on the disk: what the file system holds.
  // The new file holds the whole file as it was opened (nobody changed it since: see below).
  bool ok = CopyPlanned(file, known, temp.get(), plan, written) &&
            written == file.size() + plan.Growth() && files::FlushToDisk(temp.get()) &&
            (ReadBack(temp.get(), plan) || ReadBackByName(tempPath, plan));
  ok = temp.Close() && ok;
  // Another program that began writing the file meanwhile keeps it. The original is closed
  // before it is replaced (Win32 cannot replace an open file), right after the question.
  ok = ok && NobodyElseWrites(guard, &file);
  file.Close();
  // The new file carries the settings the target had at the start; should the last look have
  // seen them changed (or not for certain the same), they go over once more, so that they are
  // current at the replace.
  if (ok && !guard.SettingsAsTaken()) {
    ok = platform::CarryOverSettings(guard.target(), tempPath) == Status::Ok;
  }
  if (ok) {
    // The new content carries the file's stamps before it takes its place, so that a kill right
    // after the replace leaves no new modification time either.
    guard.StampTimes(tempPath);
    ok = files::Replace(tempPath, guard.target());
    // Renamed into place, the new file has the stamps and the mode the target had: there is
    // nothing to give back.
    if (ok && platform::kReplaceKeepsStampsAndMode) guard.KeptByReplace();
    if (!ok && guard.readOnly()) {
      // Some systems replace no read-only file: clear the bit for the replace alone.
      guard.ClearAttributes();
      ok = files::Replace(tempPath, guard.target());
      guard.GiveBackAttributes();
    }
    // The file has its new content now; it counts as written only once the rename is durable
    // (at once, or in a batch with others: durable_renames.h).
    if (ok) return FolderFlushAfterRename(guard.target()) ? Replacing::Done : Replacing::Failed;
  }
  platform::RemoveFile(tempPath);
  return Replacing::Failed;
}

// Opens `target` for update, its read-only bit cleared for the open alone.
std::FILE* OpenForUpdateKeepingAttributes(const std::string& target) {
  uint32_t attributes = 0;
  if (platform::QueryAttributes(target, attributes) != Status::Ok) return nullptr;
  platform::ApplyAttributes(target, 0);
  std::FILE* file = files::Open(target, "rb+");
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
bool BlankStart(std::FILE* out) {
  return files::Seek(out, 0) && files::Write(out, kBlankStart, sizeof kBlankStart) &&
         files::FlushToDisk(out);
}

// Writes the backup's `size` bytes over `target` from its start, cuts it to that size and flushes
// it to the disk; the first two bytes go last (BlankStart). The backup stays.
bool PutBack(const std::string& target, const std::string& backupPath, uint64_t size) {
  platform::QuietReader old;
  if (!files::OpenReader(backupPath, old)) return false;
  Stream out(OpenForUpdateKeepingAttributes(target));
  if (!out) return false;
  constexpr uint64_t kStart = sizeof kBlankStart;
  uint64_t copied = 0;
  uint64_t start = 0;
  const bool ok = size >= kStart && BlankStart(out.get()) && files::Seek(out.get(), kStart) &&
                  CopyToEnd(old, kStart, out.get(), {}, copied) && copied == size - kStart &&
                  files::Truncate(out.get(), size) && files::FlushToDisk(out.get()) &&
                  files::Seek(out.get(), 0) && CopyRange(old, 0, kStart, out.get(), {}, start) &&
                  start == kStart && files::FlushToDisk(out.get());
  return out.Close() && ok;
}

// Whether a backup stands (or may stand: the look failed) beside the guarded file.
bool BackupStands(const MetadataGuard& guard) {
  if (ListedWithoutBackups(guard.target())) return false;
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
bool InsertInPlace(MetadataGuard& guard, platform::QuietReader& file, const WritePlan& plan) {
  const std::string backupPath = BackupPathOf(guard.target(), guard.identity());
  uint64_t size = 0;
  {
    std::string tempPath;
    Stream temp(files::CreateTemp(guard.target(), tempPath));
    if (!temp) return false;
    bool ok = CopyToEnd(file, 0, temp.get(), {}, size) && files::FlushToDisk(temp.get());
    ok = temp.Close() && ok && size >= 2;
    if (ok) {
      // The backup carries the file's stamps, so that putting it back gives them back too.
      guard.StampTimes(tempPath);
      // Noted before it can stand: from now on every look for a backup looks.
      NoteBackupMayStand(backupPath);
      ok = files::Rename(tempPath, backupPath);
      if (!ok) NoteBackupGone(backupPath);
    }
    if (!ok) {
      platform::RemoveFile(tempPath);
      return false;
    }
  }
  file.Close();
  platform::QuietReader old;
  const bool opened = files::OpenReader(backupPath, old);
  Stream out(opened ? guard.OpenForUpdate() : nullptr);
  if (!opened || !out) {
    old.Close();  // Win32 removes no open file
    RemoveBackup(backupPath);
    return false;
  }

  const std::vector<uint8_t> growth(plan.Growth());
  // The new content goes down with the zeros in place of its marker (BlankStart), which it gets
  // last.
  WritePlan blanked = plan;
  blanked.edits.push_back(ByteEdit{0, {kStartOfImage.begin(), kStartOfImage.end()},
                                   {std::begin(kBlankStart), std::end(kBlankStart)}});
  uint64_t copied = 0;
  bool ok = BlankStart(out.get()) && files::Seek(out.get(), size) &&
            files::Write(out.get(), growth.data(), growth.size()) && files::Flush(out.get()) &&
            files::Seek(out.get(), 0) && CopyPlanned(old, {}, out.get(), blanked, copied) &&
            copied == size + growth.size() && files::FlushToDisk(out.get()) &&
            files::Seek(out.get(), 0) &&
            files::Write(out.get(), kStartOfImage.data(), kStartOfImage.size()) &&
            files::FlushToDisk(out.get()) && ReadBack(out.get(), plan);
  ok = out.Close() && ok;
  old.Close();
  // The file is certified only once no backup stands beside it.
  if (ok && files::Remove(backupPath)) {
    NoteBackupGone(backupPath);
    return true;
  }
  // Something failed, or the new content may not have landed: the old content goes back. When
  // that fails too, the backup stays for the next run (and this one looks for backups from now
  // on).
  if (PutBack(guard.target(), backupPath, size)) RemoveBackup(backupPath);
  return false;
}

// Whether `now` (the file, `nowSize` bytes) is what an in-place rewrite of `old` (its backup,
// `oldSize` bytes) or an attempt to put it back can have left; see RestoreFromBackup.
bool LeftByRewrite(std::FILE* now, uint64_t nowSize, std::FILE* old, uint64_t oldSize) {
  constexpr uint64_t kMostGrowth = 4 * (2 + 65535);  // a few segments
  if (oldSize < 2 || nowSize < oldSize || nowSize - oldSize > kMostGrowth) return false;
  const uint64_t growth = nowSize - oldSize;
  const HeaderIndex header = WalkHeader(old, WalkScope::WholeHeader);
  if (!header.isJpeg || !header.complete) return false;
  std::vector<uint8_t> here(kCopyPieceSize), same(kCopyPieceSize), moved(kCopyPieceSize);
  auto readAt = [](std::FILE* file, uint64_t at, std::vector<uint8_t>& into, std::size_t size) {
    std::size_t got = 0;
    return files::Seek(file, at) && files::Read(file, into.data(), size, got) && got == size;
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

}  // namespace

std::string BackupPathOf(const std::string& target, const platform::FileId& identity) {
  char name[40];
  std::snprintf(name, sizeof name, ".densitor-%016llx.bak",
                static_cast<unsigned long long>(identity.index));
  return files::FolderPart(target) + name;
}

namespace {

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

NoBackupsListedIn::NoBackupsListedIn(const std::string& folder)
    : folder_(folder), outer_(tlListedWithoutBackups) {
  if (!folder_.empty() && folder_.back() != '/' && folder_.back() != platform::kPathSeparator) {
    folder_ += platform::kPathSeparator;
  }
  tlListedWithoutBackups = &folder_;
}

NoBackupsListedIn::~NoBackupsListedIn() { tlListedWithoutBackups = outer_; }

BackupRestore RestoreFromBackup(const std::string& path, const platform::FileId* known) {
  if (ListedWithoutBackups(path)) return BackupRestore::NoBackup;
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
    Stream old(files::Open(backupPath, "rb"));
    Stream file(old ? files::Open(target, "rb") : nullptr);
    const bool usable = file && LeftByRewrite(file.get(), now.size, old.get(), backup.size);
    file.Close();
    if (!usable) {
      platform::SetFileTimesUtc(target, timesNow);  // the look is no access of the photo's
      return BackupRestore::NotRestored;
    }
  }
  if (!PutBack(target, backupPath, backup.size)) return BackupRestore::NotRestored;
  platform::SetFileTimesUtc(target, times);
  if (!files::Remove(backupPath)) return BackupRestore::NotRestored;
  NoteBackupGone(backupPath);
  return BackupRestore::Restored;
}

bool BackupStandsBeside(const std::string& path, const platform::FileId* known) {
  if (ListedWithoutBackups(path)) return false;
  std::string target;
  std::string backupPath;
  if (!WhereBackupWouldStand(path, known, target, backupPath)) return false;
  platform::ItemInfo backup;
  return platform::LookUpItem(backupPath, false, backup) != Status::NotFound;
}

bool IsTemporaryName(const std::string& name) {
  constexpr std::string_view kStart = ".densitor-";
  constexpr std::string_view kEnd = ".tmp";
  constexpr std::size_t kLetters = 6;
  if (name.size() != kStart.size() + kLetters + kEnd.size() || !name.starts_with(kStart) ||
      !name.ends_with(kEnd)) {
    return false;
  }
  return std::all_of(name.begin() + kStart.size(), name.end() - kEnd.size(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

int RemoveLeftTemporaryFilesBeside(const std::string& path) {
  return RemoveLeftTemporaryFiles(files::FolderPart(platform::ResolveForWrite(path)));
}

int RemoveLeftTemporaryFiles(const std::string& folder) {
  return LookForLeftFiles(folder, true).removed;
}

LeftFiles LookForLeftFiles(const std::string& folder, bool remove) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != platform::kPathSeparator) {
    prefix += platform::kPathSeparator;
  }
  LeftFiles left;
  left.backupsMayStand = false;
  // Collected first: a search is not disturbed by removals while it runs.
  std::vector<std::string> found;
  platform::DirectorySearch search;
  FindRecord record;
  for (bool more = search.First(prefix + ".densitor-*", record); more;
       more = search.Next(record)) {
    // Every name of ours but a temporary file's may be a backup (or become one: a backup is
    // written under a temporary name first, renamed only when complete).
    if (!IsTemporaryName(record.name)) {
      left.backupsMayStand = true;
      continue;
    }
    if ((record.attributes & (kAttrDirectory | kAttrReparsePoint)) != 0) continue;
    found.push_back(prefix + record.name);
  }
  if (search.ReadStatus() != Status::Ok) left.backupsMayStand = true;
  search.Close();
  for (const std::string& path : found) {
    if (remove && platform::RemoveUnlessHeld(path) == Status::Ok) ++left.removed;
  }
  return left;
}

WriteOutcome WriteResolution(const std::string& path, int32_t x, int32_t y, bool exif, bool jfif,
                             bool copies, platform::QuietReader* opened) {
  WriteOutcome outcome;
  // Everything goes to the file a link names: on Win32 the attribute calls would otherwise read
  // and set the link's own attributes, and a read-only file behind a link could not be written.
  MetadataGuard guard(path);
  // A reader the caller opened is closed when this is done, as the writer's own is: before the
  // guard gives the stamps back.
  struct CloseAtEnd {
    platform::QuietReader* reader;
    ~CloseAtEnd() {
      if (reader != nullptr) reader->Close();
    }
  } closeAtEnd{opened};
  if (!guard.captured()) return outcome;

  // Read without a stream and without a seek, and without moving its last access. What the
  // header walk reads from the start on is kept: an insertion copies its first part from there.
  // A reader the caller opened serves only while it holds the very file the guard took, as it
  // was then; the header is read through it again all the same (from the system's cache), so
  // that the plan rests on what the file holds now.
  platform::QuietReader own;
  const bool reuse = opened != nullptr && opened->Holds(guard.facts());
  if (opened != nullptr && !reuse) opened->Close();
  platform::QuietReader& file = reuse ? *opened : own;
  if (!reuse && !files::OpenReader(guard.target(), file)) return outcome;
  Scratch scratch;
  std::vector<uint8_t>& start = scratch.bytes();
  start.clear();
  if (start.capacity() > kCopyPieceSize) std::vector<uint8_t>().swap(start);  // a rare big header
  const ReadAtFunction readAt = [&file, &start](uint64_t offset, uint8_t* data, std::size_t size,
                                                std::size_t& got) {
    if (file.ReadAt(offset, data, size, got) != Status::Ok) got = 0;
    if (offset == start.size()) start.insert(start.end(), data, data + got);
  };
  const WritePlan plan = PlanResolutionWrite(
      WalkHeader(readAt, file.size(), WalkScope::WholeHeader), x, y, exif, jfif, copies);
  bool written = true;
  if (!plan.WritesNothing() && BackupStands(guard)) {
    // The file may be half rewritten: only putting it back from its backup may touch it.
    written = false;
  } else if (!plan.WritesNothing() && !guard.maySetTimes()) {
    // Decided before the first byte: a file whose stamps this process cannot give back (another
    // owner's) stays as it is.
    written = false;
  } else if (!plan.splices.empty()) {
    // A file whose links cannot be counted is taken to have one, as a plain file has. A single
    // file whose settings a new file could not be given is rewritten in place, which keeps them.
    // A file that another program is writing stays as it is: the replace asks right before the
    // new file takes its place (the copy before it touches only the temporary file), the
    // rewrite in place before its first byte.
    const Replacing replaced =
        guard.links() > 1 ? Replacing::WouldLoseSettings
                           : InsertByReplacing(guard, file, start, plan);
    written = replaced == Replacing::WouldLoseSettings
                  ? NobodyElseWrites(guard) && InsertInPlace(guard, file, plan)
                  : replaced == Replacing::Done;
  } else if (!plan.WritesNothing()) {
    // A file that another program is writing stays as it is. The system is asked through the
    // descriptor the header was read with, before it is closed for the patch.
    const bool alone = NobodyElseWrites(guard, &file);
    file.Close();
    written = alone && PatchInPlace(guard, plan);
  }
  if (!written) {
    outcome.writeFailed = true;
    return outcome;
  }
  outcome.exif = plan.exif;
  outcome.jfif = plan.jfif;
  outcome.copies = plan.copies;
  return outcome;
}

}  // namespace densitor::jpeg
