#include "jpeg/jpeg_writing.h"

#include <cstdint>
#include <vector>

#include "fileutil/copy_pieces.h"
#include "jpeg/backup_rewrite.h"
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

// A plan that grows the file: replaced by a new file, or rewritten in place behind a backup.
WriteFailure Grow(const WriteContext& context, MetadataGuard& guard, platform::QuietReader& file,
                  std::span<const uint8_t> start, const WritePlan& plan) {
  // A file whose links cannot be counted is taken to have one, as a plain file has. A single
  // file whose settings a new file could not be given is rewritten in place, which keeps them.
  // A file that another program is writing stays as it is: the replace asks right before the
  // new file takes its place (the copy before it touches only the temporary file), the
  // rewrite in place before its first byte.
  const Replacing replaced = guard.links() > 1
                                 ? Replacing::WouldLoseSettings
                                 : InsertByReplacing(context, guard, file, start, plan);
  if (replaced != Replacing::WouldLoseSettings) return FailureOf(replaced);
  if (!NobodyElseWrites(guard)) return WriteFailure::OtherWriter;
  return InsertInPlace(context, guard, file, plan) ? WriteFailure::None
                                                   : WriteFailure::WriteFailed;
}

// Carries out the plan on the guarded file, which `file` holds open for reading; `start` are its
// first bytes, read already.
WriteFailure CarryOut(const WriteContext& context, MetadataGuard& guard,
                      platform::QuietReader& file, std::span<const uint8_t> start,
                      const WritePlan& plan) {
  if (plan.WritesNothing()) return WriteFailure::None;
  // The file may be half rewritten: only putting it back from its backup may touch it.
  if (BackupStands(context, guard)) return WriteFailure::BackupStands;
  // Decided before the first byte: a file whose stamps this process cannot give back (another
  // owner's) stays as it is.
  if (!guard.maySetTimes()) return WriteFailure::StampsNotOurs;
  if (!plan.splices.empty()) return Grow(context, guard, file, start, plan);
  // A file that another program is writing stays as it is. The system is asked through the
  // descriptor the header was read with, before it is closed for the patch.
  const bool alone = NobodyElseWrites(guard, &file);
  file.Close();
  if (!alone) return WriteFailure::OtherWriter;
  return PatchInPlace(context.Calls(), guard, plan, start) ? WriteFailure::None
                                                    : WriteFailure::WriteFailed;
}

}  // namespace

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
  outcome.failure = CarryOut(context, guard, file, start, plan);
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
