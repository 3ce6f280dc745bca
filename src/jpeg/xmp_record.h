// The resolution XMP packets carry: the properties XResolution, YResolution and ResolutionUnit of
// the tiff namespace, read from each packet as XML (xmp_xml.h), also from the extension packet a
// main packet names (xmp_extension.h). Only these values are ever changed, and in an extension
// its identifier with them; a packet that cannot be read is left alone. Grown values take the
// packet's padding where it has enough, else the segment grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jpeg/record_kinds.h"
#include "jpeg/xmp_xml.h"

namespace densitor::jpeg {

// Every APP1 segment whose identifier is "http://ns.adobe.com/xap/1.0/" and a zero byte, whole.
extern const RecordKind kXmpRecord;

// The packet of such a segment: its bytes behind the identifier (empty for a shorter segment).
std::span<const uint8_t> XmpPacketOf(std::span<const uint8_t> segment);

// Adds what each XResolution and YResolution value says in whole dots per inch (n/d divided and
// truncated, n/0 as n), or -1 for a value that is no such number; a ResolutionUnit other than 2
// (inch) adds -1 to `horizontal`.
void XmpResolutions(const XmpPacketReading& reading, std::vector<int32_t>& horizontal,
                    std::vector<int32_t>& vertical);

// Whether every resolution value of a readable packet says X, Y or the inch as XmpResolutions
// reads it.
bool XmpSays(const XmpPacketReading& reading, int32_t x, int32_t y);

// The segment (from its 0xFF) holding `packet` in place of its own, its length field set anew;
// false when the packet does not fit into a segment.
bool XmpSegmentWith(std::span<const uint8_t> segment, std::span<const uint8_t> packet,
                    std::vector<uint8_t>& out);

}  // namespace densitor::jpeg
