// Judging and writing the resolution of a TIFF or PNG file, as the JPEG writer does it
// (jpeg_writing.h): the guard takes the file's stamps and settings, the plan is made from one
// open for reading, edits are patched in place and splices go through a new file that replaces
// the old one; every write is read back through the format's own planner.

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/ascii.h"
#include "fileutil/copy_pieces.h"
#include "fileutil/paths.h"
#include "jpeg/backup_rewrite.h"
#include "jpeg/carry_out.h"
#include "jpeg/image_formats.h"
#include "jpeg/patch_in_place.h"
#include "jpeg/replace_by_copy.h"
#include "jpeg/write_copying.h"
#include "jpeg/write_guard.h"
#include "platform/file_status.h"
#include "platform/files.h"

namespace densitor::jpeg {

namespace {

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

FormatPlan PlanFile(ImageKind kind, const ReadAtFunction& readAt, uint64_t size, int32_t x,
                    int32_t y) {
  return kind == ImageKind::Png ? PlanPngResolution(readAt, size, x, y)
                                : PlanTiffResolution(readAt, size, x, y);
}

// Writes the edits' new bytes (or, for `undo`, their old ones), the last edit first: the header's
// pointer to IFD0, at the start, goes last.
bool WriteEdits(const FileCalls& calls, std::FILE* file, const std::vector<ByteEdit>& edits,
                bool undo) {
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    const std::vector<uint8_t>& bytes = undo ? edit->before : edit->after;
    if (!calls.Seek(file, edit->at) || !calls.Write(file, bytes.data(), bytes.size())) {
      return false;
    }
  }
  return true;
}

// A TIFF file's new IFD0 (the plan's one splice, at the end of the file) is appended and put on
// the disk, then the edits go in (the header's pointer last) and are put on the disk: killed at
// any instant, the file's IFD0 is the old one or the new one. Where a call fails, the old bytes
// go back and the file is cut to its old length.
bool AppendInPlace(const FileCalls& calls, MetadataGuard& guard, uint64_t size,
                   const WritePlan& plan) {
  const Splice& tail = plan.splices.front();
  Stream file(calls, guard.OpenForUpdate());
  if (!file) return false;
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  bool ok = calls.Seek(file.get(), size) &&
            calls.Write(file.get(), tail.bytes.data(), tail.bytes.size()) &&
            calls.FlushToDisk(file.get()) && WriteEdits(calls, file.get(), plan.edits, false) &&
            calls.FlushToDisk(file.get()) && ReadBack(calls, file.get(), plan);
  if (ok && file.Close()) return true;
  if (!file) file.Reset(guard.OpenForUpdate());
  if (file) {
    std::clearerr(file.get());
    if (WriteEdits(calls, file.get(), plan.edits, true)) calls.Truncate(file.get(), size);
    calls.FlushToDisk(file.get());
  }
  return false;
}

bool AppendsOnly(const WritePlan& plan, uint64_t size) {
  return plan.splices.size() == 1 && plan.splices.front().at == size &&
         plan.splices.front().length == 0;
}

// Carries out a plan that writes something on the guarded file, open for reading in `file`: a
// TIFF file's appended IFD0 in place, everything else as the JPEG writer does it (without its
// rewrite in place behind a backup). The writer lock goes to `lock`.
WriteFailure CarryOut(const WriteContext& context, MetadataGuard& guard,
                      platform::QuietReader& file, std::span<const uint8_t> start,
                      const WritePlan& plan, platform::LockedFile& lock) {
  if (!AppendsOnly(plan, file.size())) {
    return CarryOutPlan(context, guard, file, start, plan, lock, false);
  }
  if (BackupStands(context, guard)) return WriteFailure::BackupStands;
  if (!guard.maySetTimes()) return WriteFailure::StampsNotOurs;
  const uint64_t size = file.size();
  if (!NobodyElseWrites(guard, &file)) return WriteFailure::OtherWriter;
  const WriteFailure locked = TakeWriterLock(context, guard, file, true, lock);
  file.Close();
  if (locked != WriteFailure::None) return locked;
  return AppendInPlace(context.Calls(), guard, size, plan) ? WriteFailure::None
                                                            : WriteFailure::WriteFailed;
}

}  // namespace

ImageKind KindOfContent(std::span<const uint8_t> start) {
  if (start.size() >= kPngSignature.size() &&
      std::equal(kPngSignature.begin(), kPngSignature.end(), start.begin())) {
    return ImageKind::Png;
  }
  if (start.size() < 4) return ImageKind::Jpeg;
  const auto classicOrBig = [](uint8_t magic) { return magic == 42 || magic == 43; };
  if ((start[0] == 'I' && start[1] == 'I' && start[3] == 0 && classicOrBig(start[2])) ||
      (start[0] == 'M' && start[1] == 'M' && start[2] == 0 && classicOrBig(start[3]))) {
    return ImageKind::Tiff;
  }
  return ImageKind::Jpeg;
}

ImageKind KindOfFile(const std::string& path) {
  platform::QuietReader file;
  if (file.Open(path) != Status::Ok) return ImageKind::Jpeg;
  std::array<uint8_t, 8> start{};
  std::size_t got = 0;
  if (file.ReadAt(0, start.data(), start.size(), got) != Status::Ok) return ImageKind::Jpeg;
  return KindOfContent(std::span<const uint8_t>(start.data(), got));
}

bool NamesOtherFormat(const std::string& path) {
  const std::string extension = LowerAsciiCopy(GetExtension(path));
  return extension == "tif" || extension == "tiff" || extension == "png";
}

ResolutionState JudgeImageResolution(ImageKind kind, const std::string& path, int32_t x,
                                     int32_t y) {
  platform::QuietReader file;
  if (file.Open(path) != Status::Ok) return ResolutionState::CannotWrite;
  const ReadAtFunction readAt = [&file](uint64_t offset, uint8_t* data, std::size_t size,
                                        std::size_t& got) {
    if (file.ReadAt(offset, data, size, got) != Status::Ok) got = 0;
  };
  const FormatPlan planned = PlanFile(kind, readAt, file.size(), x, y);
  // A file that only a new file in its place can take the plan (an inserted chunk) is not
  // written where that would part it from its other names: the writer refuses it, and so does
  // the check.
  uint32_t links = 1;
  if (planned.state == ResolutionState::ToWrite && !planned.plan.splices.empty() &&
      !AppendsOnly(planned.plan, file.size()) &&
      platform::HardLinkCount(path, links) == Status::Ok && links > 1) {
    return ResolutionState::CannotWrite;
  }
  return planned.state;
}

WriteOutcome WriteImageResolution(const WriteContext& context, ImageKind kind,
                                  const std::string& path, int32_t x, int32_t y) {
  WriteOutcome outcome;
  outcome.failure = WriteFailure::NotExamined;
  MetadataGuard guard(path, context.Calls());
  if (!guard.captured()) return outcome;
  platform::QuietReader file;
  if (!context.Calls().OpenReader(guard.target(), file)) return outcome;
  // The first bytes read from the start on are kept: a replacement copies its first part from
  // there.
  std::vector<uint8_t> start;
  const ReadAtFunction readAt = [&file, &start](uint64_t offset, uint8_t* data, std::size_t size,
                                                std::size_t& got) {
    if (file.ReadAt(offset, data, size, got) != Status::Ok) got = 0;
    if (offset == start.size() && start.size() < kCopyPieceSize) {
      start.insert(start.end(), data, data + got);
    }
  };
  const FormatPlan planned = PlanFile(kind, readAt, file.size(), x, y);
  outcome.failure = WriteFailure::None;
  if (planned.state == ResolutionState::CannotWrite) return outcome;  // nothing written
  if (planned.state == ResolutionState::ToWrite) {
    auto lock = std::make_shared<platform::LockedFile>();
    outcome.failure = CarryOut(context, guard, file, start, planned.plan, *lock);
    if (lock->held()) outcome.lock = std::move(lock);
  }
  outcome.all = !outcome.failed();
  return outcome;
}

}  // namespace densitor::jpeg
