#include "jpeg/jpeg_writing.h"

#include <climits>
#include <vector>

#include "fileutil/platform/platform.h"

namespace densitor::jpeg {

namespace {

constexpr std::size_t kCopyPieceSize = 256 * 1024;
constexpr std::size_t kGrowth = 18;  // a JFIF segment of 16 data bytes and its marker

bool SeekTo(std::FILE* file, uint64_t offset) {
  if (offset > static_cast<uint64_t>(LONG_MAX)) return false;
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

bool WriteAll(std::FILE* file, const uint8_t* data, std::size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// Copies `from` from `offset` to its end onto the current position of `to`. False when a read
// or write failed; `copied` counts the bytes copied.
bool CopyToEnd(std::FILE* from, uint64_t offset, std::FILE* to, uint64_t& copied) {
  copied = 0;
  if (!SeekTo(from, offset)) return false;
  std::vector<uint8_t> piece(kCopyPieceSize);
  for (;;) {
    const std::size_t got = std::fread(piece.data(), 1, piece.size(), from);
    if (!WriteAll(to, piece.data(), got)) return false;
    copied += got;
    if (got < piece.size()) return std::ferror(from) == 0;
  }
}

// The new content goes to a temporary file beside the target and replaces it in one step: killed
// at any instant or out of disk space, the target is the old or the new file.
bool InsertByReplacing(Stream& file, const std::string& target,
                       const std::array<uint8_t, 20>& prefix) {
  std::string tempPath;
  Stream temp(platform::CreateTempFileBeside(target, tempPath));
  if (!temp) return false;
  uint64_t copied = 0;
  bool ok = WriteAll(temp.get(), prefix.data(), prefix.size()) &&
            CopyToEnd(file.get(), 2, temp.get(), copied) && platform::FlushToDisk(temp.get());
  ok = temp.Close() && ok;
  // The original is closed before it is replaced (Win32 cannot replace an open file); only
  // reads went through it since the patches were flushed.
  ok = file.Close() && ok;
  if (ok) ok = platform::ReplaceFileKeepingMetadata(tempPath, target);
  if (!ok) platform::RemoveFile(tempPath);
  return ok;
}

// A file with several hard links cannot be replaced by another file without losing its links, so
// it is rewritten in place:
//  1. a complete copy of the old content is written beside it and flushed to the disk;
//  2. the file is grown by the 18 bytes first, so a full disk shows before any old byte changes;
//  3. the new content is written over the file from the start and flushed to the disk;
//  4. the copy is removed.
// When step 2 or 3 fails the old content is put back from the copy and the file cut to its old
// size. What remains: if the process is killed (or the machine fails) during steps 2 to 4, the file
// may be a mix of old and new content, and the complete old content stays beside it in the
// temporary file (".densitor-XXXXXX.tmp"), from which it can be recovered by hand; the same holds
// when putting the old content back fails.
bool InsertInPlace(Stream& file, const std::string& target,
                   const std::array<uint8_t, 20>& prefix) {
  std::string backupPath;
  uint64_t size = 0;
  {
    Stream backup(platform::CreateTempFileBeside(target, backupPath));
    if (!backup) return false;
    bool ok = CopyToEnd(file.get(), 0, backup.get(), size) && platform::FlushToDisk(backup.get());
    ok = backup.Close() && ok;
    if (!ok || size < 2) {
      platform::RemoveFile(backupPath);
      return false;
    }
  }
  Stream old(platform::OpenFile(backupPath, "rb"));
  if (!old) {
    platform::RemoveFile(backupPath);
    return false;
  }

  const uint8_t growth[kGrowth] = {};
  uint64_t copied = 0;
  bool ok = SeekTo(file.get(), size) && WriteAll(file.get(), growth, kGrowth) &&
            std::fflush(file.get()) == 0 && SeekTo(file.get(), 0) &&
            WriteAll(file.get(), prefix.data(), prefix.size()) &&
            CopyToEnd(old.get(), 2, file.get(), copied) && copied == size - 2 &&
            platform::FlushToDisk(file.get());
  if (ok) {
    ok = file.Close();
    old.Close();
    if (ok) {
      platform::RemoveFile(backupPath);
      return true;
    }
    // The close failed: the new content may not have landed. Reopen to put the old one back.
    file.Reset(platform::OpenFile(target, "rb+"));
    if (!file) return false;  // the copy stays beside the file
    old.Reset(platform::OpenFile(backupPath, "rb"));
    if (!old) return false;
  }

  std::clearerr(file.get());
  const bool restored = SeekTo(file.get(), 0) && CopyToEnd(old.get(), 0, file.get(), copied) &&
                        copied == size && platform::TruncateFile(file.get(), size) &&
                        platform::FlushToDisk(file.get());
  old.Close();
  if (file.Close() && restored) platform::RemoveFile(backupPath);
  return false;
}

}  // namespace

bool WriteChangedBytes(std::FILE* file, uint64_t at, std::span<const uint8_t> current,
                       std::span<const uint8_t> updated) {
  if (current.size() != updated.size()) return false;
  std::size_t i = 0;
  while (i < current.size()) {
    if (current[i] == updated[i]) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < current.size() && current[end] != updated[end]) ++end;
    if (at > UINT64_MAX - i || !SeekTo(file, at + i) ||
        !WriteAll(file, updated.data() + i, end - i)) {
      return false;
    }
    i = end;
  }
  return std::fflush(file) == 0;
}

bool InsertJfifSegment(Stream& file, const std::string& path,
                       const std::array<uint8_t, 20>& prefix) {
  const std::string target = platform::ResolveForWrite(path);
  if (platform::HardLinkCount(target) > 1) {
    const bool inserted = InsertInPlace(file, target, prefix);
    file.Close();
    return inserted;
  }
  return InsertByReplacing(file, target, prefix);
}

}  // namespace densitor::jpeg
