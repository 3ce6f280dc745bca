// The file calls of the writers (the JPEG writers and the file copies): open, read, seek, write
// (also a copy between two files inside the system), flush, close, replace, cut, rename, remove
// and the flush of a folder. Each goes through a FileCalls value that the caller passes in, so
// that a test can hand its own and make any one of them fail as the system would, and see that
// every failure ends in a false result, the file as it was and no temporary file left.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "base/status.h"
#include "platform/file_locks.h"
#include "platform/files.h"

namespace densitor {

enum class FileCall {
  Open, Read, Seek, Write, Flush, Close, Replace, Truncate, Rename, Remove,
  SyncFolder,   // the flush of a folder that makes a rename durable (durable_renames.h)
  FlushToDisk,  // the flush that puts a file's data on the disk (Flush only hands it over)
};

// Asked before each call; false makes the call fail without it being made (a close still
// releases the stream). For a write, `data` holds the bytes about to be written, and what the hook
// leaves there is what lands (a device that garbles data). The hook may be called from several
// threads at once (a folder run with files in flight).
using FileCallHook = std::function<bool(FileCall call, std::span<uint8_t> data)>;

// The seam of the writers' file calls. Without a hook, the normal case, every call goes through
// untouched. A value of it is made once (by the run, or by a test) and handed down by reference;
// it is never changed while calls go through it.
class FileCalls {
 public:
  FileCalls() = default;
  // `systemCopies` false: CopyInSystem never asks the system (a test compares with the copy
  // through memory that takes over where the system cannot copy, or wants the copy in pieces).
  explicit FileCalls(FileCallHook hook, bool systemCopies = true)
      : hook_(std::move(hook)), systemCopies_(systemCopies) {}

  // The seam of the normal run: no hook.
  static const FileCalls& Plain();

  // Opens with a C stdio mode; nullptr on failure.
  std::FILE* Open(const std::string& path, const char* mode) const;
  // Takes the writer lock on the file `reader` holds, which `path` names (platform::LockedFile::
  // Take; counts as an open); `status` says why it was not taken.
  bool TakeLock(platform::LockedFile& lock, const platform::QuietReader& reader,
                const std::string& path, bool forWriting, Status& status) const;
  // Opens `path` for reading and writing under the writer lock, which must be the file `expected`
  // (platform::LockedFile::Open; counts as an open); `status` says why it was not taken.
  bool OpenLocked(platform::LockedFile& lock, const std::string& path,
                  const platform::FileId& expected, Status& status) const;
  // A second stream on the open file of `file` (platform::DuplicateStream; counts as an open).
  std::FILE* Duplicate(std::FILE* file) const;
  // Exchanges the names `first` and `second` in one step (platform::ExchangeNames; counts as a
  // replace); Unsupported where the system cannot.
  Status Exchange(const std::string& first, const std::string& second) const;
  // Opens an existing file for reading through `reader` (platform::QuietReader: its last access
  // stays as it was, and it reads at offsets without a seek); counts as an open.
  bool OpenReader(const std::string& path, platform::QuietReader& reader) const;
  // A new, empty temporary file beside `beside`, open for writing and reading (counts as an open).
  // Unbuffered: the writers hand it whole pieces, each of which goes to the system as it is.
  // `like`: what a look saw of the file it is to stand in for (platform::CreateTempFileBeside).
  std::FILE* CreateTemp(const std::string& beside, std::string& tempPath,
                        const platform::FileSettings* like = nullptr) const;
  // Closes the stream (counts as a close); false when the close failed or was made to fail.
  bool Close(std::FILE* file) const;
  // Reads up to `size` bytes; `got` says how many came. False on a read error (not at the end).
  bool Read(std::FILE* file, uint8_t* data, std::size_t size, std::size_t& got) const;
  // Reads up to `size` bytes from `offset` on; `got` says how many came, fewer only at the end.
  bool ReadAt(platform::QuietReader& reader, uint64_t offset, uint8_t* data, std::size_t size,
              std::size_t& got) const;
  // Reads up to `size` bytes of the file open in `file` from `offset` on, through its descriptor,
  // the stream's position untouched; `got` says how many came, fewer only at the end.
  bool ReadStreamAt(std::FILE* file, uint64_t offset, uint8_t* data, std::size_t size,
                    std::size_t& got) const;
  // Copies `length` bytes of the reader's file from `offset` on to the current position of `to`
  // inside the system (platform::QuietReader::CopyTo; counts as a write, whose bytes the hook
  // does not see). Unsupported where the system cannot: the bytes counted in `copied` are there,
  // the rest is the caller's to copy. Ok with fewer bytes only where the file ended; any other
  // status is a failure.
  Status CopyInSystem(platform::QuietReader& reader, uint64_t offset, uint64_t length,
                      std::FILE* to, uint64_t& copied) const;
  bool Seek(std::FILE* file, uint64_t offset) const;
  bool Write(std::FILE* file, const uint8_t* data, std::size_t size) const;
  // Hands the stream's buffer to the system.
  bool Flush(std::FILE* file) const;
  // Hands the stream's buffer to the system and has it put the data on the disk (counts as a
  // flush to the disk).
  bool FlushToDisk(std::FILE* file) const;
  // Puts `replacement`, which carries what `target` carries already
  // (platform::CarryOverSettingsTo), in the place of `target` in one step
  // (platform::ReplaceCarried); the rename is durable only once the folder is flushed.
  bool Replace(const std::string& replacement, const std::string& target) const;
  // Renames `from` to `to`, replacing a file there (platform::RenameReplacing; counts as a
  // rename); durable only once the folder is flushed.
  bool RenameOver(const std::string& from, const std::string& to) const;
  // Flushes the folder that holds `path`, so that the renames done in it so far outlive a power
  // cut (counts as a folder flush). `starting`, when given, is called right before the system is
  // asked: every rename done before that call is covered by the flush.
  bool SyncFolder(const std::string& path, const std::function<void()>& starting = {}) const;
  // Sets the size of the stream's file (counts as a cut).
  bool Truncate(std::FILE* file, uint64_t size) const;
  // Renames `from` to `to` (replacing a file there) and makes the rename durable at once (counts
  // as a rename).
  bool Rename(const std::string& from, const std::string& to) const;
  // Removes a file (counts as a remove).
  bool Remove(const std::string& path) const;

 private:
  bool Allowed(FileCall call) const { return !hook_ || hook_(call, {}); }

  FileCallHook hook_;
  bool systemCopies_ = true;
};

// An owned C stream, closed through the seam it was opened by. Close reports whether the close
// succeeded; the destructor closes silently.
class Stream {
 public:
  explicit Stream(const FileCalls& calls, std::FILE* file = nullptr)
      : calls_(&calls), file_(file) {}
  ~Stream() { Close(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  // Closes the stream held so far and takes `file`.
  void Reset(std::FILE* file) {
    Close();
    file_ = file;
  }
  bool Close();

 private:
  const FileCalls* calls_;
  std::FILE* file_;
};

// The folder part of a path, with its separator; empty for a bare name (the current folder). No
// file call.
std::string FolderPart(const std::string& path);

}  // namespace densitor
