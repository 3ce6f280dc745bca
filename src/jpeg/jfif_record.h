// The density fields of the JFIF APP0 segment: read as ReadJfifDensity reports them, patched in
// place, or, in a file that has no such segment, a new one inserted behind the start-of-image
// marker where that leaves the colours as decoders read them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "jpeg/jpeg_header.h"
#include "jpeg/record_kinds.h"

namespace densitor::jpeg {

// A JFIF APP0 segment, offsets from its marker's 0xFF: FF E0, length (2), "JFIF" and a zero
// byte, version (2), units, X density (2), Y density (2), thumbnail width and height.
constexpr std::size_t kJfifUnitsAt = 11;
constexpr std::size_t kJfifXDensityAt = 12;
constexpr std::size_t kJfifYDensityAt = 14;
constexpr std::size_t kJfifFieldsEnd = 16;  // the bytes a patch reads and changes
constexpr uint8_t kUnitsDotsPerInch = 1;

// The first APP0 segment whose identifier is "JFIF" and a zero byte: its first kJfifFieldsEnd
// bytes, fewer where it is shorter.
extern const RecordKind kJfifRecord;

// Whether the segment is long enough to hold units and both densities.
bool JfifUsable(const RecordSegment& segment);

// The JFIF densities whenever the segment gives them in dots per inch (units 1), whatever their
// value; x and y are set to 0 first.
bool JfifInches(const HeaderIndex& index, int32_t& x, int32_t& y);

// Whether the JFIF segment holds units 1 with densities X and Y: the one rule by which both the
// per-file check and the writer's verification take the segment as in order, for every density
// a run may want (not only the 60..1999 that JfifDensity reports).
bool JfifSays(const HeaderIndex& index, int32_t x, int32_t y);

// JFIF densities as ReadJfifDensity reports them: true only for units 1 (dots per inch) with both
// densities in 60..1999.
bool JfifDensity(const HeaderIndex& index, int32_t& x, int32_t& y);

// The JFIF segment inserted right behind the start-of-image marker of a file that has none: 18
// bytes giving the densities in dots per inch.
constexpr std::size_t kInsertedJfifSize = 18;
std::array<uint8_t, kInsertedJfifSize> InsertedJfifSegment(int32_t x, int32_t y);

// Whether a new JFIF segment would leave the colour interpretation unchanged and shadow no JFIF
// segment: the frame has one or three components, no Adobe APP14 declares transform 0, without an
// Adobe APP14 the three are not named R, G and B, and no JFIF segment may be hidden by damage.
bool MayInsertJfif(const HeaderIndex& index);

}  // namespace densitor::jpeg
