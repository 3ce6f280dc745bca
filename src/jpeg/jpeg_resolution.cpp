/*
 * Answers questions about the resolution of a JPEG named by its path, and starts writes to it. A
 * header walk yields an index, from which come a report, a verdict or a write plan; the
 * single-record readers build the full report and pick their fields from it. Judging and
 * previewing plan a write without carrying it out, while the writers pass their targets to
 * WriteResolution. Overloads that take a reader let one open serve both the look and the write
 * after it.
 */
#include "jpeg/jpeg_resolution.h"

#include <algorithm>

#include "jpeg/jpeg_header.h"
#include "jpeg/jpeg_writing.h"
#include "jpeg/record_kinds.h"
#include "jpeg/write_plan.h"
#include "platform/file_status.h"
#include "platform/files.h"

namespace densitor {

using jpeg::HeaderIndex;
using jpeg::Targets;
using jpeg::WriteOutcome;
using jpeg::WriteResolution;

namespace {

// The header of a file, read without moving its last-access stamp. An index with nothing in it
// when the file cannot be opened.
HeaderIndex ReadHeader(const std::string& path, platform::QuietReader& file) {
  if (file.Open(path) != Status::Ok) return HeaderIndex{};
  // The size the open saw bounds every request: a small file is read with one request.
  const jpeg::ReadAtFunction readAt = [&file](uint64_t offset, uint8_t* data, std::size_t size,
                                              std::size_t& got) {
    file.ReadAt(offset, data, size, got);  // a failed read ends the walk as the end does
  };
  return jpeg::WalkHeader(readAt, file.size());
}

HeaderIndex ReadHeader(const std::string& path) {
  platform::QuietReader file;
  // The index holds its own copies of the segment bytes, so it stays valid after this local reader
  // is gone.
  return ReadHeader(path, file);
}

void ReadReport(const std::string& path, ResolutionReport& report) {
  jpeg::ReadRecords(ReadHeader(path), report);
}

ResolutionState Judge(const HeaderIndex& index, int32_t x, int32_t y) {
  // Asked first, so that a file already in order is never planned for; the plan then separates
  // what can be set completely from what cannot.
  if (jpeg::RecordsSay(index, x, y)) return ResolutionState::InOrder;
  return jpeg::PlanResolutionWrite(index, x, y, Targets::All()).SetsAll(Targets::All())
             ? ResolutionState::ToWrite
             : ResolutionState::CannotWrite;
}

}  // namespace

bool ResolutionReport::JfifSays(int32_t x, int32_t y) const {
  // The units flag is needed because the inch fields stay 0 for other units, and a query for 0 and
  // 0 would otherwise match.
  return jfifInInches && jfifInchX == x && jfifInchY == y;
}

bool ResolutionReport::CopiesSay(int32_t x, int32_t y) const {
  // A copy in another unit is stored as -1, so copiesX of {300, -1} fails for 300.
  return std::all_of(copiesX.begin(), copiesX.end(), [x](int32_t v) { return v == x; }) &&
         std::all_of(copiesY.begin(), copiesY.end(), [y](int32_t v) { return v == y; });
}

void ReadResolutionReport(const std::string& path, ResolutionReport& report) {
  ReadReport(path, report);
}

void ReadResolutionReport(const std::string& path, ResolutionReport& report,
                          platform::QuietReader& opened) {
  jpeg::ReadRecords(ReadHeader(path, opened), report);
}

void PreviewResolutionWrite(const std::string& path, int32_t x, int32_t y,
                            ResolutionPreview& preview) {
  const HeaderIndex index = ReadHeader(path);
  jpeg::ReadRecords(index, preview.report);
  // Planned with Exif as the sole target, so this can be true while the all-or-nothing answer
  // below is false. Both plans use the one index, so the file is not read again.
  preview.exifWritable = jpeg::PlanResolutionWrite(index, x, y, Targets{.exif = true}).sets.exif;
  preview.jpegWritable =
      jpeg::PlanResolutionWrite(index, x, y, Targets::All()).SetsAll(Targets::All());
}

ResolutionState JudgeResolution(const std::string& path, int32_t x, int32_t y,
                                platform::QuietReader& opened) {
  return Judge(ReadHeader(path, opened), x, y);
}

ResolutionState JudgeResolution(const std::string& path, int32_t x, int32_t y) {
  return Judge(ReadHeader(path), x, y);
}

bool WriterMayTouch(const std::string& path) {
  std::string target;
  platform::FileFacts facts;
  // The order matters: `facts` is consulted only once the examination has succeeded.
  return platform::ExamineForWrite(path, target, facts) == Status::Ok &&
         (facts.attributes & kAttrDirectory) == 0 && facts.maySetTimes;
}

bool ReadJfifDensity(const std::string& path, int32_t& x, int32_t& y) {
  ResolutionReport report;
  ReadReport(path, report);
  // Assigned even when the result is false; the report's fields start at 0. These are the
  // range-limited densities: a segment giving 2400 dots per inch yields false here, though the
  // report's JfifSays(2400, 2400) holds.
  x = report.jfifX;
  y = report.jfifY;
  return report.jfifRead;
}

bool ReadExifResolution(const std::string& path, int32_t& x, int32_t& y) {
  ResolutionReport report;
  ReadReport(path, report);
  x = report.exifX;
  y = report.exifY;
  return report.exifRead;
}

bool ReadJpegResolution(const std::string& path, int32_t& x, int32_t& y) {
  ResolutionReport report;
  ReadReport(path, report);
  // JFIF wins when both records answer: JFIF 72 with Exif 300 gives 72. A JFIF density of 40 is
  // out of range, so Exif decides. One report serves both, where calling the two readers in turn
  // would walk the header twice.
  if (report.jfifRead) {
    x = report.jfifX;
    y = report.jfifY;
    return true;
  }
  x = report.exifX;
  y = report.exifY;
  return report.exifRead;
}

bool WriteJfifDensity(const std::string& path, int32_t x, int32_t y) {
  return WriteResolution(path, x, y, Targets{.jfif = true}).set.jfif;
}

bool WriteExifResolution(const std::string& path, int32_t x, int32_t y,
                         platform::QuietReader* opened) {
  return WriteResolution(path, x, y, Targets{.exif = true}, opened).set.exif;
}

bool WriteJpegResolution(const std::string& path, int32_t x, int32_t y,
                         platform::QuietReader* opened) {
  // All or nothing: the plan writes only when every copy that applies can be set.
  const WriteOutcome outcome = WriteResolution(path, x, y, Targets::All(), opened);
  return outcome.all && !outcome.failed();
}

uint16_t ReadUInt16(std::FILE* stream, ByteOrder order) {
  // The zeros stand in for bytes that never arrive: a stream ending after a single 0x01 reads as
  // 0x0100 in big-endian order and as 0x0001 in little-endian.
  uint8_t b[2] = {0, 0};
  const std::size_t got = std::fread(b, 1, sizeof b, stream);
  static_cast<void>(got);  // no error is reported: bytes missing at the end of the file are 0
  return Get16(b, order);
}

uint32_t ReadUInt32(std::FILE* stream, ByteOrder order) {
  uint8_t b[4] = {0, 0, 0, 0};
  const std::size_t got = std::fread(b, 1, sizeof b, stream);
  static_cast<void>(got);  // as in ReadUInt16
  return Get32(b, order);
}

bool WriteUInt16(std::FILE* stream, ByteOrder order, uint16_t value) {
  uint8_t b[2];
  Put16(b, order, value);
  // Written as one item of the full size, so a partial write counts as 0 items and returns false.
  // True means the stream took the bytes; buffered ones can still fail at the flush or close.
  return std::fwrite(b, sizeof b, 1, stream) == 1;
}

bool WriteUInt32(std::FILE* stream, ByteOrder order, uint32_t value) {
  uint8_t b[4];
  Put32(b, order, value);
  return std::fwrite(b, sizeof b, 1, stream) == 1;
}

}  // namespace densitor
