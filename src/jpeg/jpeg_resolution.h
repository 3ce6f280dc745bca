// Reading and writing the print resolution a JPEG file records. The readers report two records:
// the density fields of the JFIF APP0 segment and the XResolution, YResolution and ResolutionUnit
// entries of IFD0 in the Exif APP1 segment, in either byte order. The combined writer and the
// report also cover the further copies: the resolution records of an image-editor resource block
// (APP13) and the resolution properties of XMP packets; four kinds of record in all
// (record_kinds.h). Each operation opens and closes the file itself; reading leaves the file's
// last-access stamp as it was wherever the system allows.
//
// The segments are found by walking the segment chain from SOI to SOS (a byte pair inside another
// segment's data is never taken for a marker). The JFIF segment is the first APP0 whose identifier
// is "JFIF" and a zero byte, the Exif segment the first APP1 whose identifier is "Exif" and a zero
// byte, wherever they stand before the scan; of the other APP0 and APP1 segments only XMP packets
// are read and patched. Every offset inside the Exif block is checked against the segment.
//
// The writers change only the bytes that differ, check every seek, write, flush and close, and put
// back the file's time stamps (exactly) and its attributes (POSIX: its mode). They never touch a
// file that does not begin with FF D8 or whose header cannot be read whole up to the scan. A file
// that grows (a new JFIF segment, an XMP packet that outgrows its padding) is written through a
// temporary file that replaces the original in one step, or, where it has several hard links,
// rewritten in place behind a backup (see jpeg_writing.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/byte_order.h"

namespace densitor {

namespace platform {
class QuietReader;
}

// True when the JFIF segment gives its density in dots per inch (units 1) with both values in
// 60..1999; x and y are set to 0 first and receive the densities on success.
bool ReadJfifDensity(const std::string& path, int32_t& x, int32_t& y);
// True when IFD0 of the Exif block has a ResolutionUnit entry of type SHORT; x and y then hold the
// resolution in dots per inch, or 0 and 0 when the unit is not the inch. XResolution and
// YResolution count only with type RATIONAL, wherever they stand in IFD0; one that is missing,
// lies outside the segment or points into the TIFF header or IFD0 itself counts as 0; a
// denominator of 0 gives the numerator.
bool ReadExifResolution(const std::string& path, int32_t& x, int32_t& y);
// ReadJfifDensity when that succeeds, else ReadExifResolution.
bool ReadJpegResolution(const std::string& path, int32_t& x, int32_t& y);
// Patches units (1) and densities of the JFIF segment, or, when the file has none, inserts one
// right after SOI (the file grows by 18 bytes). True when the file holds the new values. False,
// with nothing written, when a new segment would change how decoders read the colours (a frame
// with neither 1 nor 3 components, or an Adobe APP14 with transform 0) or the JFIF segment is too
// short to hold its densities.
bool WriteJfifDensity(const std::string& path, int32_t x, int32_t y);
// Writes unit 2 (inch), X/1 and Y/1 into IFD0's entries, in the block's byte order. True when the
// file holds the new values; false, with nothing written, unless the ResolutionUnit entry and both
// rationals are found inside the segment, the rationals clear of the TIFF header and of IFD0.
// `opened`: see WriteJpegResolution.
bool WriteExifResolution(const std::string& path, int32_t x, int32_t y,
                         platform::QuietReader* opened = nullptr);
// The Exif fields, the further copies, then the JFIF densities, from one open, all or nothing:
// written only when every copy that applies can be set (JudgeResolution), else the file stays as
// it is and the result is false. The Exif and JFIF bytes are those of WriteExifResolution
// followed by WriteJfifDensity.
// The further copies: every resolution record (resource 0x03ED) of an image-editor resource block
// (APP13) whose resource list is intact gets X and Y in pixels per inch, in place; every XMP packet
// whose resolution properties can be read gets "<X>/1", "<Y>/1" and "2" where it has them, in
// place where its padding takes the longer texts, else in a larger segment, and the extension
// packet it names. True when every copy that applies says X and Y afterwards.
// `opened`, when given, is the file as ReadResolutionReport just left it open: while it still
// holds that file unchanged, the writer reads through it instead of opening the file again, and
// closes it when done.
bool WriteJpegResolution(const std::string& path, int32_t x, int32_t y,
                         platform::QuietReader* opened = nullptr);

// Both readers' answers from one open and one walk of the header: jfifRead/jfifX/jfifY are what
// ReadJfifDensity gives, exifRead/exifX/exifY what ReadExifResolution gives; copiesX/copiesY
// what every further copy that WriteJpegResolution writes says, in whole dots per inch (-1 for
// another unit), empty when the file carries none.
struct ResolutionReport {
  bool jfifRead = false;
  int32_t jfifX = 0;
  int32_t jfifY = 0;
  // The JFIF densities whenever its units are 1, whatever their value (0 and 0 otherwise): what
  // decides whether the segment is in order, since jfifRead answers only for 60..1999.
  bool jfifInInches = false;
  int32_t jfifInchX = 0;
  int32_t jfifInchY = 0;
  bool exifRead = false;
  int32_t exifX = 0;
  int32_t exifY = 0;
  std::vector<int32_t> copiesX;
  std::vector<int32_t> copiesY;

  // Whether the JFIF segment gives units 1 with densities X and Y, for any X and Y.
  bool JfifSays(int32_t x, int32_t y) const;
  // Whether every further copy says X horizontally and Y vertically (true when there is none).
  bool CopiesSay(int32_t x, int32_t y) const;
};
void ReadResolutionReport(const std::string& path, ResolutionReport& report);
// The same, leaving the file open in `opened` (closed where it could not be opened) for a write
// that may follow at once: see WriteJpegResolution.
void ReadResolutionReport(const std::string& path, ResolutionReport& report,
                          platform::QuietReader& opened);

// What a correcting run does with a file, decided by one rule for the check, the check-only run
// and the writer: InOrder when the header was read whole and every copy of the resolution that
// applies says X and Y (a missing JFIF segment that may not be inserted and an Exif block
// without resolution entries need nothing); ToWrite when the write plan sets every copy that
// applies; CannotWrite when one of them cannot be set (then nothing at all is written), the
// header cannot be read whole, or a segment's length disagrees with its content.
enum class ResolutionState { InOrder, ToWrite, CannotWrite };
ResolutionState JudgeResolution(const std::string& path, int32_t x, int32_t y);
// The same, leaving the file open in `opened` for the write that may follow (WriteJpegResolution).
ResolutionState JudgeResolution(const std::string& path, int32_t x, int32_t y,
                                platform::QuietReader& opened);

// Whether the writer may touch the file `path` names at all: it writes only a file whose time
// stamps this process can give back (not another user's file), from the same look at the file
// its guard takes before a write.
bool WriterMayTouch(const std::string& path);

// What the writers would do to a file, decided from their write plans without writing: one open
// for reading and one walk of the whole header, as the writers' own. `report` is what
// ReadResolutionReport gives; exifWritable says whether WriteExifResolution(path, x, y) would be
// true, jpegWritable whether WriteJpegResolution(path, x, y) would, short of a file call that
// fails (the file cannot be opened for update, the disk is full).
struct ResolutionPreview {
  ResolutionReport report;
  bool exifWritable = false;
  bool jpegWritable = false;
};
void PreviewResolutionWrite(const std::string& path, int32_t x, int32_t y,
                            ResolutionPreview& preview);

// Byte-order integers on an open stream at its current position. The readers report no errors
// (bytes missing at the end of the file count as 0); the writers are true when their one write
// stored the whole value.
uint16_t ReadUInt16(std::FILE* stream, ByteOrder order);
uint32_t ReadUInt32(std::FILE* stream, ByteOrder order);
bool WriteUInt16(std::FILE* stream, ByteOrder order, uint16_t value);
bool WriteUInt32(std::FILE* stream, ByteOrder order, uint32_t value);

}  // namespace densitor
