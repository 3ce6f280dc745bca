// One writer at a time per file, and writes that reach only the file a check read: a lock that
// every densitor process honours on the file itself, opens that refuse another file under the
// checked name, and the check that a name still names an open file.
//
// A writer takes the lock before the first byte of any write of a file (patch, replace, backup,
// restore) and holds it until the file's line is printed; a run that cannot get it (InUse) gives
// the file its failure line and leaves it alone. Under the lock it compares the file with what
// its check read (QuietReader::Holds): a file another run changed meanwhile is not the one checked.
#pragma once

#include <cstdio>
#include <string>

#include "base/status.h"
#include "platform/file_status.h"
#include "platform/files.h"

namespace densitor::platform {

// An open file held exclusively against every other LockedFile, in this process or another,
// until the object goes (or Release). Never blocks: a lock another holder has gives InUse at once.
//
// POSIX: an exclusive flock on the open file. It belongs to the open file itself, so every name
// and every hard link of the file reaches the same lock, two opens of one process exclude each
// other too, and the system lets go when the holder ends however it ends (a killed run leaves no
// stale lock). Advisory: a program that takes no lock is not stopped by it (ProbeOtherWriters
// finds those that hold the file open for writing). The lock is no fcntl record lock: a write
// lock of that kind needs a descriptor open for writing, which the check's reader is not, which a
// file without its owner's write permission refuses, and which would itself count as a writer
// for ProbeOtherWriters. Unsupported where the file system takes no such lock (some network file
// systems refuse it on a descriptor open for reading only).
//
// Win32: a handle that may read and write and shares reading and deleting, but not writing. No
// other handle may write meanwhile, and no open that wants to write succeeds (another run's lock
// among them: a sharing violation, InUse); taking the lock fails likewise while another handle may
// write, so it also answers what ProbeOtherWriters asks. Deleting is shared, so the file can
// still be replaced by a rename (ReplaceFileKeepingMetadata, RenameReplacing, the calls of
// guarded_renames.h) while the lock stands. Because nobody else may write, the holder's own
// writes go through stream(). A read-only file cannot be opened this way: it loses its read-only
// bit first (AccessDenied otherwise).
//
// A second LockedFile of the same file fails with InUse within one process too, on both
// platforms: a writer that holds the lock opens nothing else for writing the file and writes
// through stream().
class LockedFile {
 public:
  LockedFile() = default;
  ~LockedFile() { Release(); }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Opens `path` (following links), checks that it is the file `expected` (a FileId read before:
  // ExamineFile, GetFileId) and takes the lock. With `forWriting` the stream may write (POSIX opens
  // for reading and writing; Win32 always does). IdentityChanged when the path names another
  // file, InUse when another holder has the lock, IsAFolder or InvalidArgument for an item that is
  // no regular file; nothing is held after a failure.
  Status Open(const std::string& path, const FileId& expected, bool forWriting);
  // Takes the lock for the file `reader` holds, which `path` named when the reader opened it.
  // POSIX: the lock goes on the reader's own open file (a duplicate of its descriptor), so no name
  // is looked up for it and no other file can come in between; the stream reads through it, or,
  // with `forWriting`, is `path` opened for writing, which must still be the reader's file
  // (IdentityChanged otherwise). Win32: opens `path` as Open does and checks that it is the
  // reader's file. One reader gives one lock at a time: on POSIX a second Take through the same
  // reader would share the first one's lock instead of being refused.
  Status Take(const QuietReader& reader, const std::string& path, bool forWriting);

  bool held() const { return file_ != nullptr; }
  // The open file; null while nothing is held. Closing it is the object's job.
  std::FILE* stream() const { return file_; }
  // Which file is held.
  const FileId& id() const { return id_; }
  // Whether `path` names the held file now (a final symbolic link is not followed: the name
  // itself must be this file): Ok, IdentityChanged, NotFound when nothing is there, another status
  // when the name cannot be examined. InvalidArgument while nothing is held.
  Status StillNamedBy(const std::string& path) const;
  // Gives the lock back and closes the file. Nothing is flushed to the disk here: a writer flushes
  // (FlushToDisk) before it lets go.
  void Release();
  // Gives the lock back at once, and leaves closing the file to Release (POSIX: on a network file
  // system the close is a request of its own, which another thread can then wait for). Win32's
  // lock is its handle's share mode: the file is closed here.
  void Unlock();

 private:
  std::FILE* file_ = nullptr;
  int lockDescriptor_ = -1;  // POSIX: the duplicate of a reader's descriptor that holds the lock
                             // while the stream writes through an open of its own (Take)
  FileId id_;
};

// Whether a held lock keeps every other writer out, so that asking about other writers
// (ProbeOtherWriters) has nothing to add while it stands, and would only see the lock's own open.
// Win32: yes (the lock's share mode); POSIX: no (the lock is advisory).
extern const bool kLockShutsOutWriters;

// OpenFile for an existing regular file (modes "rb", "rb+"), which must be the file `expected`
// (following links): IdentityChanged, with nothing open, when the path names another file.
Status OpenIdentified(const std::string& path, const FileId& expected, const char* mode,
                      std::FILE*& file);

// Whether `path` names the file `id` (a final symbolic link is not followed): Ok, IdentityChanged,
// NotFound when nothing is there, another status when the name cannot be examined.
Status NameHolds(const std::string& path, const FileId& id);
// Whether `path` names the file open on `file` (as NameHolds).
Status NameHoldsStream(const std::string& path, std::FILE* file);

}  // namespace densitor::platform
