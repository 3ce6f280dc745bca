// Single-file operations, written once above the platform layer. Every copy goes through one
// engine (CopyThroughTemporary); moves rename in one step and fall back to that engine only
// across file systems.

#include "fileops/file_operations.h"

#include <cstdio>
#include <vector>

#include "base/status.h"
#include "fileutil/file_probes.h"
#include "fileutil/paths.h"
#include "fileutil/reconnect_retry.h"
#include "platform/file_settings.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/times.h"

namespace densitor {

namespace {

CopyBlockHook g_copyBlockHook = nullptr;

// Paths from this length on are long: the classic file calls do not take them.
constexpr std::size_t kLongPathFrom = 256;

constexpr std::size_t kCheckedBlockBytes = 10000;
constexpr std::size_t kLongPathBlockBytes = 100000;

enum class CopyResult { Copied, Failed, SourceNotFound, SizeDiffers };

struct CopyOptions {
  bool keepTimes = false;
  bool keepAttributes = false;
  bool checkSize = false;
  uint64_t expectedSize = 0;
  std::size_t blockBytes = kCheckedBlockBytes;
  // A target that is a symbolic link has the file it names rewritten (copies); a move replaces
  // the link itself, as its rename would.
  bool throughTargetLink = true;
};

// Copies the whole stream, block by block, until the source ends. False on a read error or a
// write that does not take the whole block.
bool CopyStream(std::FILE* in, std::FILE* out, std::size_t blockBytes, uint64_t& copied) {
  std::vector<char> buffer(blockBytes);
  copied = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got > 0) {
      if (std::fwrite(buffer.data(), 1, got, out) != got) return false;
      copied += got;
      if (g_copyBlockHook != nullptr) g_copyBlockHook(copied);
    }
    if (got < buffer.size()) break;
  }
  return std::ferror(in) == 0;
}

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

CopyResult CopyThroughTemporary(const std::string& source, const std::string& targetName,
                                const CopyOptions& options) {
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
  const bool setTimes = options.keepTimes && before.haveTimes;

  std::FILE* in = nullptr;
  if (platform::OpenFile(source, "rb", in) != Status::Ok) return CopyResult::Failed;
  std::string temporary;
  std::FILE* out = nullptr;
  if (platform::CreateTempFileBeside(target, temporary, out) != Status::Ok) {
    std::fclose(in);
    return CopyResult::Failed;
  }
  uint64_t copied = 0;
  bool ok = CopyStream(in, out, options.blockBytes, copied);
  // The copy holds the source only when the source, looked at after the last read, is still
  // what it was before the first, and every byte of that size was read.
  SourceLook after;
  ok = ok && copied == sourceInfo.size && LookAgain(source, after) && SameSource(before, after);
  ok = platform::FlushToDisk(out) == Status::Ok && ok;
  ok = std::fclose(out) == 0 && ok;  // a tail lost on a full disk shows here
  std::fclose(in);
  if (!ok) {
    platform::RemoveFile(temporary);
    return CopyResult::Failed;
  }

  // The stamps and settings are not checked: a copy that cannot take them keeps those it got
  // from being written.
  if (setTimes) platform::SetFileTimesUtc(temporary, before.times);
  if (options.keepAttributes) {
    platform::CopyAccessSettings(source, temporary);
  } else if (targetExists) {
    platform::CopyAccessSettings(target, temporary);
  } else {
    platform::ApplyNewFileSettings(temporary);
  }
  if (platform::RenameReplacing(temporary, target) != Status::Ok) {
    platform::RemoveFile(temporary);
    return CopyResult::Failed;
  }
  platform::SyncFolderOf(target);

  platform::ItemInfo copy;
  if (platform::LookUpItem(target, true, copy) != Status::Ok || copy.size != copied) {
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

void SetCopyBlockHook(CopyBlockHook hook) { g_copyBlockHook = hook; }

int CopyFileChecked(const std::string& source, const std::string& target, bool keepTimes,
                    bool keepAttributes, int32_t expectedSize) {
  CopyOptions options;
  options.keepTimes = keepTimes;
  options.keepAttributes = keepAttributes;
  options.checkSize = expectedSize != 0;
  // A negative size matches no file: the check fails as it would on the signed comparison.
  options.expectedSize = expectedSize < 0 ? UINT64_MAX : static_cast<uint64_t>(expectedSize);
  options.blockBytes = kCheckedBlockBytes;
  return CopyCode(CopyThroughTemporary(source, target, options));
}

int CopyFileLongPath(const std::string& source, const std::string& target) {
  if (target.size() >= kLongPathFrom) {
    const std::string folder = GetDirectoryPart(target);
    if (!folder.empty()) CreateFolderPath(folder);
  }
  CopyOptions options;
  options.keepTimes = true;
  options.keepAttributes = true;
  options.blockBytes = kLongPathBlockBytes;
  return CopyCode(CopyThroughTemporary(source, target, options));
}

int MoveFileLongPath(const std::string& source, const std::string& target) {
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
    options.blockBytes = kLongPathBlockBytes;
    options.throughTargetLink = false;
    if (CopyThroughTemporary(source, target, options) != CopyResult::Copied) return 1;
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
