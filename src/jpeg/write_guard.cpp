#include "jpeg/write_guard.h"

#include "platform/file_locks.h"

namespace densitor::jpeg {

MetadataGuard::MetadataGuard(const std::string& path, const FileCalls& calls,
                             const platform::QuietReader* seenBy)
    : calls_(calls) {
  if (seenBy != nullptr && seenBy->Examine(path, facts_) == Status::Ok) {
    target_ = path;
  } else if (platform::ExamineForWrite(path, target_, facts_) != Status::Ok) {
    return;
  }
  settingsNow_ = facts_.settings;
  captured_ = (facts_.attributes & kAttrDirectory) == 0;
}

MetadataGuard::~MetadataGuard() {
  if (!captured_) return;
  if (!stamped_) platform::SetFileTimesUtc(target_, facts_.times);
  // Where a write leaves the attribute bits as they were, they are given back only after they
  // were cleared: a look at the file after a write would only read them again (on a share, a
  // request).
  if (attributesCleared_ || !platform::kWritesKeepAttributeBits) {
    platform::ApplyAttributes(target_, facts_.attributes);
  }
}

void MetadataGuard::StampThrough(std::FILE* file) {
  stamped_ = platform::SetStreamTimesUtc(file, facts_.times) == Status::Ok;
}

bool MetadataGuard::Unchanged() {
  platform::FileFacts now;
  if (platform::ExamineForChanges(target_, now) != Status::Ok) return false;
  settingsNow_ = now.settings;
  return now.size == facts_.size && now.id == facts_.id &&
         FileTimeToU64(now.times.lastWrite) == FileTimeToU64(facts_.times.lastWrite) &&
         now.times.lastWriteNsRest == facts_.times.lastWriteNsRest;
}

std::FILE* MetadataGuard::OpenForUpdate() {
  if (locked_ != nullptr) return calls_.Duplicate(locked_);
  const bool clear = (facts_.attributes & ~kAttrArchive) != 0;
  if (clear) ClearAttributes();
  std::FILE* file = calls_.Open(target_, "rb+");
  if (clear) GiveBackAttributes();
  return file;
}

bool NobodyElseWrites(MetadataGuard& guard, platform::QuietReader* reader) {
  // A lock that shuts every other writer out answers the question itself; the probe would see
  // only the lock's own open.
  const Status writers = guard.lockHeld() && platform::kLockShutsOutWriters
                             ? Status::Ok
                         : reader != nullptr ? reader->ProbeOtherWriters(guard.target())
                                             : platform::ProbeOtherWriters(guard.target());
  return (writers == Status::Ok || writers == Status::Unsupported) && guard.Unchanged();
}

}  // namespace densitor::jpeg
