// Files and their streams: opening, reading at offsets, flushing, cutting, temporary files,
// replacing, renaming and removing, and whether another process holds a file. Each call reports
// in the Status vocabulary; a result through an out-parameter is set only on Ok. Streams are C
// streams, so the writers can read and write them in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/status.h"
#include "platform/file_settings.h"
#include "platform/file_status.h"

namespace densitor::platform {

// ----- Opening and reading ---------------------------------------------------------------------
// Opens with a C stdio mode ("rb", "rb+", "wb", ...).
// Modes that open an existing file ("r...") take regular files only, so a FIFO or a device named
// like a file never blocks the caller (InvalidArgument for such an item, IsAFolder for a folder).
Status OpenFile(const std::string& path, const char* mode, std::FILE*& file);
// An existing regular file open for reading ("rb") whose last-access time the reading leaves as
// it was, where the system lets this process keep it. POSIX: opened with O_NOATIME, which the
// file's owner and privileged processes may use; for anyone else the file is opened plainly and
// the system's own rule for the stamp holds (a file of another user cannot have its stamp set by
// this process either). Win32: the handle asks the system not to note the access and puts the
// stamp back on closing all the same; without the right to set the stamp the file is opened
// plainly.
class QuietReader {
 public:
  QuietReader() = default;
  ~QuietReader() { Close(); }
  QuietReader(const QuietReader&) = delete;
  QuietReader& operator=(const QuietReader&) = delete;

  // InvalidArgument when the item is no regular file, IsAFolder for a folder.
  Status Open(const std::string& path);
  // The file's size when it was opened.
  uint64_t size() const { return size_; }
  // Reads up to `size` bytes from `offset` on into `data`; `got` says how many came, fewer only at
  // the end of the file. POSIX: straight from the descriptor, one request where the bytes are
  // there (no stream, no seek).
  Status ReadAt(uint64_t offset, uint8_t* data, std::size_t size, std::size_t& got);
  // Copies `length` bytes of the file from `offset` on to the current position of `to` inside the
  // system, where it can (Linux: copy_file_range, which a network file system may hand to its
  // server, and some file systems answer by sharing the blocks); `copied` says how many went, and
  // `to` stands behind them. Pending bytes of `to` go to the system first. Ok with fewer bytes
  // only where the file ended. Unsupported where the system cannot copy between these two files
  // (Win32 always, other file systems, another POSIX system): the bytes counted in `copied` are
  // there, the rest is the caller's to copy.
  Status CopyTo(uint64_t offset, uint64_t length, std::FILE* to, uint64_t& copied);
  // ProbeOtherWriters for the file this reader holds, which `path` names; POSIX asks through the
  // reader's own descriptor instead of opening the file again.
  Status ProbeOtherWriters(const std::string& path);
  // Whether this reader holds the file a look (ExamineFile) described, as it was when the reader
  // opened it: the same file, with the size and the last write the look saw. POSIX compares what
  // the open saw; Win32 asks through the handle. False for a reader that holds nothing.
  bool Holds(const FileFacts& facts) const;
  // What the open saw of the file, as ExamineFile describes a file, `path` being the name it was
  // opened by. POSIX: from the status read at the open, without asking the system again (on a
  // network file system a look after a read may be a request of its own: the read made the last
  // access the system knows stale); its stamps are those from before any read. Win32:
  // Unsupported (callers look with ExamineFile). InvalidArgument for a reader that holds nothing.
  Status Examine(const std::string& path, FileFacts& facts) const;
  void Close();

 private:
  friend class LockedFile;  // takes its lock on the reader's open file (file_locks.h)
  std::FILE* file_ = nullptr;  // Win32
  int descriptor_ = -1;        // POSIX
  uint64_t size_ = 0;
  FileId id_;                    // POSIX: which file the open saw
  FileFacts seen_;               // POSIX: what the open saw of it (Examine)
  uint64_t lastWrite_ = 0;       // POSIX: its last write then (FileTime ticks and the rest)
  uint32_t lastWriteNsRest_ = 0;
  bool keepAccess_ = false;   // Win32: put keptAccess_ back on closing
  uint64_t keptAccess_ = 0;
};
// Reads up to `size` bytes of the stream's file from `offset` on into `data`, after handing the
// stream's pending bytes to the system; `got` says how many came, fewer only at the end of the
// file. POSIX reads straight from the descriptor and leaves the stream's position as it was.
Status ReadStreamAt(std::FILE* file, uint64_t offset, uint8_t* data, std::size_t size,
                    std::size_t& got);
// A second stream "r+b" on the open file of `file` (a duplicate of its descriptor or handle: the
// same file, the same access and sharing), for a writer that must not open the file anew (the
// holder of a LockedFile on Win32, where no other open may write while the lock stands). Closing
// it leaves `file` open.
Status DuplicateStream(std::FILE* file, std::FILE*& copy);
// True when the stream reads a regular file (not a pipe, FIFO, device or terminal), so reading it
// to its end can neither block nor run forever.
bool IsRegularFileStream(std::FILE* file);

// ----- Writing ---------------------------------------------------------------------------------
// Flushes the stream and asks the system to put its data on the disk.
Status FlushToDisk(std::FILE* file);
// Flushes the stream and sets the size of its file to `size` bytes (cutting or extending it).
Status TruncateFile(std::FILE* file, uint64_t size);

// ----- Temporary files -------------------------------------------------------------------------
// Creates a new, empty temporary file in the folder of `beside`, open for writing and reading
// (what was written can be read back before the file is closed); its name goes to tempPath. The
// name is one TemporaryName makes (temporary_names.h), which only such files carry.
// The file is held for as long as it is open (POSIX: an exclusive flock on it; Win32: a share
// mode that lets nobody else delete it), so a run beside a live one never takes the file that
// one is writing as left behind.
// `like`, when given, is what a look saw of the file the new one is to stand in for
// (FileSettings): POSIX creates the new file with its permission bits (less the process's umask)
// where its group is the process's own, so that giving it the settings mostly has nothing left to
// change, and the file is never open to more users than the original is; else, and without
// `like`, readable and writable by its owner alone. Win32 takes no such bits.
Status CreateTempFileBeside(const std::string& beside, std::string& tempPath, std::FILE*& file,
                            const FileSettings* like = nullptr);
// Removes the regular file `path` (a symbolic link is never followed) unless another open file
// holds it: Ok when removed, InUse when held, NotFound when nothing is there, another status when
// it could not be examined or removed. For files of ours that a killed run left behind.
Status RemoveUnlessHeld(const std::string& path);

// ----- Replacing, renaming, removing -----------------------------------------------------------
// Replaces `target` by `replacement` in one step, carrying over what the target carries (POSIX:
// CarryOverSettings, and AccessDenied without a change when any of it cannot be given; Win32:
// ReplaceFile keeps creation time, attributes and security). On failure the target is untouched
// (Win32: should the system leave the old file under its backup name and refuse to give it back,
// it stays beside the target, never lost). The replacement's name is gone on success. The new
// name outlives a power cut only once the folder has been flushed (SyncFolderOf): callers that
// replace many files in a folder share one flush.
Status ReplaceFileKeepingMetadata(const std::string& replacement, const std::string& target);
// The same for a replacement that carries what the target carries already (CarryOverSettingsTo,
// checked current with SameSettings right before): POSIX renames it without looking again, Win32
// replaces as ReplaceFileKeepingMetadata does.
Status ReplaceCarried(const std::string& replacement, const std::string& target);
// Whether the file ReplaceCarried put in place has exactly the replacement's stamps and mode
// (POSIX, where it is the replacement renamed). Win32 gives it the target's creation time and
// attributes: its stamps and attributes are given back after the replace as before it.
extern const bool kReplaceKeepsStampsAndMode;

// Renames `from` to `to`, replacing a file at `to` in the same step; a read-only target is
// replaced too (Win32 clears its read-only bit first and gives it back when the rename fails).
// On failure both names are as they were. CrossDevice when the two lie on different file systems.
Status RenameReplacing(const std::string& from, const std::string& to);

// Asks the system to make the folder holding `path` durable (its entries after a rename); Ok
// where the platform has no such step.
Status SyncFolderOf(const std::string& path);

// Removes one file (never a folder); NotFound when nothing is there.
Status RemoveFile(const std::string& path);
// Removes a symbolic link or junction itself, whatever it points to; the target is left alone.
// InvalidArgument when the path is no link.
Status RemoveLink(const std::string& path);

// ----- Other holders ---------------------------------------------------------------------------
// Whether another process holds the file open for writing (a download or a copy in progress).
// Linux: a read lease on a read-only descriptor of our own, which the system refuses while anyone
// has the file open for writing, given back at once; Unsupported where the system grants this
// process no lease (another owner's file, a file system without leases, another POSIX system),
// so the caller falls back on its own checks. Win32: an open that denies writing to others, which
// fails while a handle may write. Ok when nobody writes, InUse when someone does.
Status ProbeOtherWriters(const std::string& path);

// Whether another holder keeps the file from being opened exclusively. Win32: an open without
// sharing that fails with a sharing violation. POSIX: an advisory exclusive lock (flock) that
// another open file holds; files nobody locks count as free. Ok when free, InUse when held,
// another status when the probe itself failed.
Status ProbeExclusiveUse(const std::string& path);

}  // namespace densitor::platform
