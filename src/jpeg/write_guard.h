// The guard around every write of a file: it takes the file's stamps, attributes and identity
// before the first byte, gives the stamps and attributes back at the end, and tells whether
// another program has been at the file since (NobodyElseWrites).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "fileutil/file_calls.h"
#include "platform/file_locks.h"
#include "platform/file_settings.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/times.h"

namespace densitor::jpeg {

// Keeps a file's time stamps and attributes across a write: taken at the start, given back at
// the end (times first, then attributes). Between ClearAttributes and GiveBackAttributes they are
// cleared, so that a read-only file can be opened for update or replaced; callers keep that
// window to the one call that needs it. What else the writers need to know of the file before
// they write (which file it is, whether its stamps can be given back, what a new file in its
// place must carry) comes from the same look.
class MetadataGuard {
 public:
  // Guards the file a write of `path` goes to: the target of a symbolic link (ResolveForWrite).
  // The writers' opens of the file (OpenForUpdate) go through `calls`. `seenBy`, when given, holds
  // the file open under `path`, a name that is no link: the look is what its open saw
  // (QuietReader::Examine), where the platform tells it, instead of a look of its own.
  MetadataGuard(const std::string& path, const FileCalls& calls,
                const platform::QuietReader* seenBy = nullptr);
  ~MetadataGuard();
  MetadataGuard(const MetadataGuard&) = delete;
  MetadataGuard& operator=(const MetadataGuard&) = delete;

  bool captured() const { return captured_; }
  // Whether the target still has the size and the modification time it had when it was taken:
  // another program that wrote it meanwhile changed one or the other. The look also tells
  // whether its settings are as taken (SettingsAsTaken).
  bool Unchanged();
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
  // Gives the target, open on `file` after its last write, its stamps back through the open file,
  // where the platform can (SetStreamTimesUtc); then they are not given back by name at the end.
  void StampThrough(std::FILE* file);

  void ClearAttributes() {
    attributesCleared_ = true;
    platform::ApplyAttributes(target_, 0);
  }
  void GiveBackAttributes() {
    platform::ApplyAttributes(target_, facts_.attributes);
    attributesCleared_ = false;
  }

  // Opens the target for update, its read-only bit (and any other but the archive bit) cleared
  // for the open alone. While the writer lock is held (Locked), a second stream on the lock's own
  // open file instead: the file the check read, and on Win32 the only open that may write.
  std::FILE* OpenForUpdate();
  // The writer lock `lock` on the target is held, its stream open for writing where `forWriting`
  // (the plan writes the target itself).
  void Locked(const platform::LockedFile* lock, bool forWriting) {
    lock_ = lock;
    locked_ = forWriting ? lock->stream() : nullptr;
  }
  bool lockHeld() const { return lock_ != nullptr; }
  std::FILE* lockedStream() const { return locked_; }
  // Whether the target's name still names the file the lock holds (true without a lock: nothing
  // to compare with).
  bool StillNamed() const {
    return lock_ == nullptr || lock_->StillNamedBy(target_) == Status::Ok;
  }

 private:
  const FileCalls& calls_;
  std::string target_;
  platform::FileFacts facts_;
  platform::FileSettings settingsNow_;
  bool captured_ = false;
  const platform::LockedFile* lock_ = nullptr;  // the writer lock (Locked)
  std::FILE* locked_ = nullptr;                 // its stream, where it writes the target
  bool stamped_ = false;            // the stamps went back through the open file (StampThrough)
  bool attributesCleared_ = false;  // cleared by ClearAttributes, not given back yet
};

// Whether nobody else is writing the target and it is as it was read: a download or a copy in
// progress is left alone. Where the system cannot tell about other writers, the size and the
// modification time still show a writer that has been at work. `reader`, when given, holds the
// target open: the system is asked through it.
bool NobodyElseWrites(MetadataGuard& guard, platform::QuietReader* reader = nullptr);

}  // namespace densitor::jpeg
