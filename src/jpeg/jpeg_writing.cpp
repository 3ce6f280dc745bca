#include "jpeg/jpeg_writing.h"

#include <cstdint>
#include <vector>

#include "fileutil/copy_pieces.h"
#include "jpeg/backup_rewrite.h"
#include "jpeg/carry_out.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/patch_in_place.h"
#include "jpeg/replace_by_copy.h"
#include "jpeg/write_copying.h"
#include "jpeg/write_guard.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

namespace {

WriteFailure FailureOf(Replacing replaced) {
  switch (replaced) {
    case Replacing::Done: return WriteFailure::None;
    case Replacing::OtherWriter: return WriteFailure::OtherWriter;
    case Replacing::NotDurable: return WriteFailure::NotDurable;
    case Replacing::Failed:
    case Replacing::WouldLoseSettings: break;
  }
  return WriteFailure::WriteFailed;
}

}  // namespace

WriteFailure TakeWriterLock(const WriteContext& context, MetadataGuard& guard,
                            platform::QuietReader& file, bool writesTarget,
                            platform::LockedFile& lock) {
  Status status = Status::Ok;
  // A read-only file is opened for writing with its bit cleared for the open alone (a lock that
  // shuts other writers out, Win32's, always opens for writing).
  const bool clear = guard.readOnly() && (writesTarget || platform::kLockShutsOutWriters);
  if (clear) guard.ClearAttributes();
  const bool taken =
      writesTarget ? context.Calls().OpenLocked(lock, guard.target(), guard.identity(), status)
                   : context.Calls().TakeLock(lock, file, guard.target(), false, status);
  if (clear) guard.GiveBackAttributes();
  if (taken) {
    guard.Locked(&lock, writesTarget);
    return WriteFailure::None;
  }
  if (status == Status::Unsupported) return WriteFailure::None;
  return status == Status::InUse || status == Status::IdentityChanged ? WriteFailure::OtherWriter
                                                                      : WriteFailure::WriteFailed;
}

namespace {

// A plan that grows the file: replaced by a new file, or rewritten in place behind a backup where
// `rewriteInPlace` allows. The writer lock goes to `lock`.
WriteFailure Grow(const WriteContext& context, MetadataGuard& guard, platform::QuietReader& file,
                  std::span<const uint8_t> start, const WritePlan& plan,
                  platform::LockedFile& lock, bool rewriteInPlace) {
  // A file whose links cannot be counted is taken to have one, as a plain file has. A single
  // file whose settings a new file could not be given is rewritten in place, which keeps them.
  // A file that another program is writing stays as it is: the replace asks right before the
  // new file takes its place (the copy before it touches only the temporary file), the
  // rewrite in place before its first byte.
  // The lock comes before the replacing copy's first byte; its open for writing, where the file
  // is rewritten in place, only after the look for other writers (it would count as one).
  if (guard.links() <= 1) {
    const WriteFailure locked = TakeWriterLock(context, guard, file, false, lock);
    if (locked != WriteFailure::None) return locked;
    const Replacing replaced = InsertByReplacing(context, guard, file, start, plan);
    if (replaced != Replacing::WouldLoseSettings) return FailureOf(replaced);
    lock.Release();
  }
  // A new file in its place would part the file from its other names, and the rewrite in place
  // behind a backup is there for JPEG files alone.
  if (!rewriteInPlace) return WriteFailure::WriteFailed;
  if (!NobodyElseWrites(guard, &file)) return WriteFailure::OtherWriter;
  const WriteFailure locked = TakeWriterLock(context, guard, file, true, lock);
  if (locked != WriteFailure::None) return locked;
  return InsertInPlace(context, guard, file, plan) ? WriteFailure::None
                                                   : WriteFailure::WriteFailed;
}

}  // namespace

WriteFailure CarryOutPlan(const WriteContext& context, MetadataGuard& guard,
                          platform::QuietReader& file, std::span<const uint8_t> start,
                          const WritePlan& plan, platform::LockedFile& lock,
                          bool rewriteInPlace) {
  if (plan.WritesNothing()) return WriteFailure::None;
  // The file may be half rewritten: only putting it back from its backup may touch it.
  if (BackupStands(context, guard)) return WriteFailure::BackupStands;
  // Decided before the first byte: a file whose stamps this process cannot give back (another
  // owner's) stays as it is.
  if (!guard.maySetTimes()) return WriteFailure::StampsNotOurs;
  if (!plan.splices.empty()) return Grow(context, guard, file, start, plan, lock, rewriteInPlace);
  // A file that another program is writing stays as it is. The system is asked through the
  // descriptor the header was read with, before the lock opens the file for writing (which would
  // count as a writer) and the reader is closed for the patch.
  if (!NobodyElseWrites(guard, &file)) return WriteFailure::OtherWriter;
  const WriteFailure locked = TakeWriterLock(context, guard, file, true, lock);
  file.Close();
  if (locked != WriteFailure::None) return locked;
  return PatchInPlace(context.Calls(), guard, plan, start) ? WriteFailure::None
                                                           : WriteFailure::WriteFailed;
}

WriteOutcome WriteResolution(const WriteContext& context, const std::string& path, int32_t x,
                             int32_t y, Targets targets, platform::QuietReader* opened) {
  WriteOutcome outcome;
  outcome.failure = WriteFailure::NotExamined;
  // Everything goes to the file a link names: on Win32 the attribute calls would otherwise read
  // and set the link's own attributes, and a read-only file behind a link could not be written.
  // A name the run's listing saw (no link) that the check holds open is described by what that
  // open saw: on a share, a look after the check's read would be a request of its own.
  MetadataGuard guard(path, context.Calls(), context.listed ? opened : nullptr);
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
  if (!reuse && !context.Calls().OpenReader(guard.target(), file)) return outcome;
  Scratch scratch;
  std::vector<uint8_t>& start = scratch.bytes();
  start.clear();
  if (start.capacity() > kCopyPieceSize) std::vector<uint8_t>().swap(start);  // a rare big header
  const ReadAtFunction readAt = [&file, &start](uint64_t offset, uint8_t* data, std::size_t size,
                                                std::size_t& got) {
    if (file.ReadAt(offset, data, size, got) != Status::Ok) got = 0;
    if (offset == start.size()) start.insert(start.end(), data, data + got);
  };
  const WritePlan plan = PlanResolutionWrite(WalkHeader(readAt, file.size()), x, y, targets);
  auto lock = std::make_shared<platform::LockedFile>();
  outcome.failure = CarryOutPlan(context, guard, file, start, plan, *lock, true);
  if (lock->held()) outcome.lock = std::move(lock);
  if (!outcome.failed()) {
    outcome.set = plan.sets;
    outcome.all = plan.SetsAll(targets);
  }
  return outcome;
}

WriteOutcome WriteResolution(const std::string& path, int32_t x, int32_t y, Targets targets,
                             platform::QuietReader* opened) {
  return WriteResolution(WriteContext{}, path, x, y, targets, opened);
}

}  // namespace densitor::jpeg
