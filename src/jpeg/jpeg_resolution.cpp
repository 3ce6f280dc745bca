#include "jpeg/jpeg_resolution.h"

#include <climits>
#include <vector>

#include "fileutil/platform/platform.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/jpeg_writing.h"

namespace densitor {

using jpeg::HeaderIndex;
using jpeg::WalkScope;

namespace {

// What one pass of the writers did.
struct WriteOutcome {
  bool exif = false;         // the Exif fields hold the new values
  bool jfif = false;         // the JFIF segment holds the new densities
  bool writeFailed = false;  // a write, seek, flush or close did not succeed
};

// Writes the Exif fields (when `exif`) and then the JFIF densities (when `jfif`) from one open and
// one walk of the header, giving the bytes that WriteExifResolution followed by WriteJfifDensity
// would give. The file keeps its time stamps and attributes.
WriteOutcome WriteResolutionFields(const std::string& path, int32_t x, int32_t y, bool exif,
                                   bool jfif) {
  WriteOutcome outcome;
  // Everything goes to the file a link names: on Win32 the attribute calls would otherwise read
  // and set the link's own attributes, and a read-only file behind a link could not be written.
  const std::string target = platform::ResolveForWrite(path);
  platform::FileTimesUtc times;
  if (!platform::GetFileTimesUtc(target, times)) return outcome;
  const uint32_t attributes = platform::QueryAttributes(target);
  if (attributes == kInvalidFileAttributes || (attributes & kAttrDirectory) != 0) return outcome;
  // A read-only file can be opened for update once its attributes are cleared.
  platform::ApplyAttributes(target, 0);

  jpeg::Stream file(platform::OpenFile(target, "rb+"));
  if (file) {
    std::setvbuf(file.get(), nullptr, _IONBF, 0);  // the header reader and the patches buffer
    const HeaderIndex index = jpeg::WalkHeader(file.get(), WalkScope::WholeHeader);
    // Nothing is written into a file that is no JPEG or whose header cannot be read whole.
    if (index.isJpeg && index.complete) {
      if (exif && index.hasExif) {
        const jpeg::ExifIfd0 ifd = jpeg::DecodeExifIfd0(index.exif);
        std::vector<uint8_t> patched;
        if (jpeg::PatchExifSegment(index.exif, ifd, x, y, patched)) {
          if (jpeg::WriteChangedBytes(file.get(), index.exifOffset, index.exif, patched)) {
            outcome.exif = true;
          } else {
            outcome.writeFailed = true;
          }
        }
      }
      if (jfif && !outcome.writeFailed) {
        if (index.hasJfif) {
          if (index.jfifUsable) {
            auto patched = index.jfif;
            patched[jpeg::kJfifUnitsAt] = 0x01;
            patched[12] = static_cast<uint8_t>(x / 256);
            patched[13] = static_cast<uint8_t>(x % 256);
            patched[14] = static_cast<uint8_t>(y / 256);
            patched[15] = static_cast<uint8_t>(y % 256);
            outcome.jfif =
                jpeg::WriteChangedBytes(file.get(), index.jfifOffset, index.jfif, patched);
            outcome.writeFailed = !outcome.jfif;
          }
        } else if (jpeg::MayInsertJfif(index)) {
          outcome.jfif = jpeg::InsertJfifSegment(file, target, jpeg::InsertedJfifPrefix(x, y));
          outcome.writeFailed = !outcome.jfif;
        }
      }
    }
    if (file && !file.Close()) {
      // A close that fails may mean that written bytes did not land.
      outcome = WriteOutcome{};
      outcome.writeFailed = true;
    }
  }

  // Times first, while the attributes are still cleared (a read-only file takes no new times on
  // some systems), then the attributes.
  platform::SetFileTimesUtc(target, times);
  platform::ApplyAttributes(target, attributes);
  return outcome;
}

void ReadReport(const std::string& path, ResolutionReport& report) {
  report = ResolutionReport{};
  jpeg::Stream file(platform::OpenFile(path, "rb"));
  if (!file) return;
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  const HeaderIndex index = jpeg::WalkHeader(file.get(), WalkScope::Metadata);
  file.Close();
  report.jfifRead = jpeg::JfifDensity(index, report.jfifX, report.jfifY);
  if (index.hasExif) {
    report.exifRead =
        jpeg::ExifResolution(jpeg::DecodeExifIfd0(index.exif), report.exifX, report.exifY);
  }
}

}  // namespace

void ReadResolutionReport(const std::string& path, ResolutionReport& report) {
  ReadReport(path, report);
}

bool ReadJfifDensity(const std::string& path, int32_t& x, int32_t& y) {
  ResolutionReport report;
  ReadReport(path, report);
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
  return WriteResolutionFields(path, x, y, false, true).jfif;
}

bool WriteExifResolution(const std::string& path, int32_t x, int32_t y) {
  return WriteResolutionFields(path, x, y, true, false).exif;
}

bool WriteJpegResolution(const std::string& path, int32_t x, int32_t y) {
  // A file without usable Exif fields still gets its JFIF densities; an Exif write that did not
  // land makes the whole operation fail.
  const WriteOutcome outcome = WriteResolutionFields(path, x, y, true, true);
  return outcome.jfif && !outcome.writeFailed;
}

uint16_t ReadUInt16(std::FILE* stream, ByteOrder order) {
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
  return std::fwrite(b, sizeof b, 1, stream) == 1;
}

bool WriteUInt32(std::FILE* stream, ByteOrder order, uint32_t value) {
  uint8_t b[4];
  Put32(b, order, value);
  return std::fwrite(b, sizeof b, 1, stream) == 1;
}

}  // namespace densitor
