// Reading and writing the print resolution a JPEG file records in two places: the density fields
// of the JFIF APP0 segment and the XResolution, YResolution and ResolutionUnit entries of IFD0 in
// the Exif APP1 segment, in either byte order. Each operation opens and closes the file itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace densitor {

enum class ByteOrder { LittleEndian, BigEndian };

// True when the file has a JFIF density in dots per inch with both values in 60..1999; x and y
// are set to 0 first and receive the densities on success.
bool ReadJfifDensity(const std::string& path, int32_t& x, int32_t& y);
// True when IFD0 of the Exif block has a ResolutionUnit entry; x and y then hold the resolution in
// dots per inch, or 0 and 0 when the unit is not the inch.
bool ReadExifResolution(const std::string& path, int32_t& x, int32_t& y);
// ReadJfifDensity when that succeeds, else ReadExifResolution.
bool ReadJpegResolution(const std::string& path, int32_t& x, int32_t& y);
bool WriteJfifDensity(const std::string& path, int32_t x, int32_t y);
bool WriteExifResolution(const std::string& path, int32_t x, int32_t y);
// WriteExifResolution (result not used), then WriteJfifDensity, whose result it returns.
bool WriteJpegResolution(const std::string& path, int32_t x, int32_t y);

// Both readers' answers from one open and one parse of the header: jfifRead/jfifX/jfifY are what
// ReadJfifDensity gives, exifRead/exifX/exifY what ReadExifResolution gives.
struct ResolutionReport {
  bool jfifRead = false;
  int32_t jfifX = 0;
  int32_t jfifY = 0;
  bool exifRead = false;
  int32_t exifX = 0;
  int32_t exifY = 0;
};
void ReadResolutionReport(const std::string& path, ResolutionReport& report);

// Byte-order integers on an open stream at its current position.
uint16_t ReadUInt16(std::FILE* stream, ByteOrder order);
uint32_t ReadUInt32(std::FILE* stream, ByteOrder order);
bool WriteUInt16(std::FILE* stream, ByteOrder order, uint16_t value);
bool WriteUInt32(std::FILE* stream, ByteOrder order, uint32_t value);

}  // namespace densitor
