// Single-file operations, written once above the platform layer. Every copy goes through the
// writers' safe write (fileutil/safe_write.h) in CopyThroughTemporary; moves rename in one step
// and fall back to that copy only across file systems.

#include "fileops/file_operations.h"

#include <string>

#include "base/status.h"
#include "fileutil/file_probes.h"
#include "fileutil/paths.h"
#include "fileutil/safe_write.h"
#include "fileutil/reconnect_retry.h"
#include "platform/file_settings.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/times.h"

namespace densitor {

namespace {

// Paths from this length on are long: the classic file calls do not take them.
constexpr std::size_t kLongPathFrom = 256;

enum class CopyResult { Copied, Failed, SourceNotFound, SizeDiffers };

struct CopyOptions {
  bool keepTimes = false;
  bool keepAttributes = false;
  bool checkSize = false;
  uint64_t expectedSize = 0;
  // A target that is a symbolic link has the file it names rewritten (copies); a move replaces
  // the link itself, as its rename would.
  bool throughTargetLink = true;
};

// What a copy knows of its source before and after reading it: which file the name gives, its
// size and its last write. A source that another program writes meanwhile differs in one of them
// (or vanishes), and what was read of it may be torn.
struct SourceLook {
  platform::ItemInfo info;
  bool haveTimes = false;
  platform::FileTimesUtc times;
};

bool SameSource(const SourceLook& before, const SourceLook& after) {
  if (before.info.id != after.info.id || before.info.size != after.info.size) {
    return false;
  }
  if (before.haveTimes != after.haveTimes) return false;
  return !before.haveTimes ||
         (FileTimeToU64(before.times.lastWrite) == FileTimeToU64(after.times.lastWrite) &&
          before.times.lastWriteNsRest == after.times.lastWriteNsRest);
}

// The source as it is now (no reconnect): false when nothing is there.
bool LookAgain(const std::string& source, SourceLook& look) {
  if (platform::LookUpItem(source, true, look.info) != Status::Ok) return false;
  look.haveTimes = platform::GetFileTimesUtc(source, look.times) == Status::Ok;
  return true;
}

// What a copied file takes before it is renamed into place: the source's settings (or those of
// the target it replaces, or a new file's), then the source's stamps. Not checked: a copy that
// cannot take them keeps those it got from being written.
Keeping CopyKeeping(const std::string& source, const std::string& target, bool targetExists,
                    const CopyOptions& options, const SourceLook& before) {
  Keeping keeping;
  keeping.by = KeepBy::Rename;
  keeping.flushMustSucceed = false;
  keeping.settings = [&source, &target, targetExists,
                      keepAttributes = options.keepAttributes](const std::string& copy) {
    if (keepAttributes) {
      platform::CopyAccessSettings(source, copy);
    } else if (targetExists) {
      platform::CopyAccessSettings(target, copy);
    } else {
      platform::ApplyNewFileSettings(copy);
    }
    return true;
  };
  if (options.keepTimes && before.haveTimes) keeping.stamps = &before.times;
  return keeping;
}

// Copies the source onto a new file beside the target: true when the new file holds the whole
// source as it was before and after the reading, on the disk.
bool WriteCopy(const FileCalls& calls, const std::string& source, SafeWrite& copy,
               const SourceLook& before) {
  platform::QuietReader in;
  if (!calls.OpenReader(source, in)) return false;
  if (!copy.Create()) return false;
  const Copied copied = copy.CopyFrom(in, 0, in.size());
  // The copy holds the source only when the source, looked at after the last read, is still
  // what it was before the first, and every byte of that size was read.
  SourceLook after;
  bool ok = copied != Copied::Failed && copy.written() == before.info.size &&
            LookAgain(source, after) && SameSource(before, after);
  ok = copy.FlushToDisk() && ok;
  ok = copy.Close() && ok;  // a tail lost on a full disk shows here
  return ok;
}

CopyResult CopyThroughTemporary(const FileCalls& calls, const std::string& source,
                                const std::string& targetName, const CopyOptions& options) {
  SourceLook before;
  platform::ItemInfo& sourceInfo = before.info;
  if (LookUpWithReconnect(source, true, sourceInfo) != Status::Ok) return CopyResult::SourceNotFound;
  if (options.checkSize && sourceInfo.size != options.expectedSize) return CopyResult::SizeDiffers;

  const std::string target =
      options.throughTargetLink ? platform::ResolveForWrite(targetName) : targetName;
  platform::ItemInfo targetInfo;
  const bool targetExists = platform::LookUpItem(target, true, targetInfo) == Status::Ok;
  if (targetExists) {
    // One file under two names: it already holds what a copy would write.
    if (sourceInfo.id == targetInfo.id) return CopyResult::Copied;
    if (targetInfo.isFolder) return CopyResult::Failed;
    // Without taking over the source's attributes a read-only target stays closed to writing.
    const uint32_t attributes = GetPathAttributes(target);
    if (!options.keepAttributes && attributes != kInvalidFileAttributes &&
        (attributes & kAttrReadOnly) != 0) {
      return CopyResult::Failed;
    }
  }
  before.haveTimes = platform::GetFileTimesUtc(source, before.times) == Status::Ok;

  SafeWrite copy(calls, target);
  if (!WriteCopy(calls, source, copy, before)) return CopyResult::Failed;
  const uint64_t copied = copy.written();
  if (copy.Keep(CopyKeeping(source, target, targetExists, options, before)) ==
      KeepResult::NotKept) {
    return CopyResult::Failed;
  }
  platform::ItemInfo landed;
  if (platform::LookUpItem(target, true, landed) != Status::Ok || landed.size != copied) {
    return CopyResult::Failed;
  }
  return CopyResult::Copied;
}

int CopyCode(CopyResult result) {
  switch (result) {
    case CopyResult::Copied: return 0;
    case CopyResult::Failed: return 1;
    case CopyResult::SourceNotFound:
    case CopyResult::SizeDiffers: return 2;
  }
  return 1;
}

bool MakeFolders(const std::string& path) {
  const std::string folder = WithoutTrailingSeparators(path);
  if (folder.empty()) return false;
  if (FolderExists(folder)) return true;
  platform::MakeFolderStatus(folder);
  if (FolderExists(folder)) return true;
  // The parent ends at the last separator the system knows: on POSIX '\\' belongs to a name.
  const char separators[] = {platform::kPathSeparator, '/', '\0'};
  const std::size_t cut = folder.find_last_of(separators);
  if (cut == std::string::npos) return false;
  const std::string parent = folder.substr(0, cut == 0 ? 1 : cut);
  if (parent == folder || !MakeFolders(parent)) return false;
  platform::MakeFolderStatus(folder);
  return FolderExists(folder);
}

}  // namespace

int CopyFileChecked(const std::string& source, const std::string& target, bool keepTimes,
                    bool keepAttributes, int32_t expectedSize) {
  return CopyFileChecked(FileCalls::Plain(), source, target, keepTimes, keepAttributes,
                         expectedSize);
}

int CopyFileChecked(const FileCalls& calls, const std::string& source, const std::string& target,
                    bool keepTimes, bool keepAttributes, int32_t expectedSize) {
  CopyOptions options;
  options.keepTimes = keepTimes;
  options.keepAttributes = keepAttributes;
  options.checkSize = expectedSize != 0;
  // A negative size matches no file: the check fails as it would on the signed comparison.
  options.expectedSize = expectedSize < 0 ? UINT64_MAX : static_cast<uint64_t>(expectedSize);
  return CopyCode(CopyThroughTemporary(calls, source, target, options));
}

int CopyFileLongPath(const std::string& source, const std::string& target) {
  return CopyFileLongPath(FileCalls::Plain(), source, target);
}

int CopyFileLongPath(const FileCalls& calls, const std::string& source,
                     const std::string& target) {
  if (target.size() >= kLongPathFrom) {
    const std::string folder = GetDirectoryPart(target);
    if (!folder.empty()) CreateFolderPath(folder);
  }
  CopyOptions options;
  options.keepTimes = true;
  options.keepAttributes = true;
  return CopyCode(CopyThroughTemporary(calls, source, target, options));
}

int MoveFileLongPath(const std::string& source, const std::string& target) {
  return MoveFileLongPath(FileCalls::Plain(), source, target);
}

int MoveFileLongPath(const FileCalls& calls, const std::string& source,
                     const std::string& target) {
  if (target.empty() || !FileExistsLongPath(source)) return 1;
  platform::ItemInfo sourceInfo;
  if (platform::LookUpItem(source, false, sourceInfo) != Status::Ok) return 1;
  platform::ItemInfo targetInfo;
  if (platform::LookUpItem(target, false, targetInfo) == Status::Ok &&
      sourceInfo.id == targetInfo.id) {
    return 0;  // one file under two names: it is at the target already
  }

  const Status renamed = platform::RenameReplacing(source, target);
  if (renamed == Status::CrossDevice && !sourceInfo.isLink) {
    // Another file system: a checked copy first; the source goes only once the copy stands.
    CopyOptions options;
    options.keepTimes = true;
    options.keepAttributes = true;
    options.throughTargetLink = false;
    if (CopyThroughTemporary(calls, source, target, options) != CopyResult::Copied) return 1;
    if (platform::RemoveFile(source) != Status::Ok) return 1;
    platform::SyncFolderOf(source);
    return 0;
  }
  if (renamed != Status::Ok) return 1;
  platform::SyncFolderOf(target);
  platform::ItemInfo moved;
  return platform::LookUpItem(target, false, moved) == Status::Ok ? 0 : 1;
}

bool DeleteFileForced(const std::string& path) {
  platform::ItemInfo info;
  const Status found = LookUpWithReconnect(path, false, info);
  uint32_t attributes = kInvalidFileAttributes;
  bool cleared = false;
  // A link is removed itself; its target's attributes are none of this call's business.
  if (found == Status::Ok && !info.isLink && !info.isFolder) {
    attributes = GetPathAttributes(path);
    if (attributes != kInvalidFileAttributes && (attributes & kAttrReadOnly) != 0) {
      cleared = SetPathAttributes(path, attributes & ~kAttrReadOnly);
    }
  }
  const Status removed = platform::RemoveFile(path);
  if (removed == Status::Ok || removed == Status::NotFound) return true;
  if (cleared) SetPathAttributes(path, attributes);
  return false;
}

bool FileExistsLongPath(const std::string& path) {
  platform::ItemInfo info;
  return LookUpWithReconnect(path, true, info) == Status::Ok && !info.isFolder;
}

bool CreateFolderPath(const std::string& path) { return MakeFolders(path); }

int MakeFolderPath(const std::string& path) { return MakeFolders(path) ? 0 : 1; }

}  // namespace densitor
