// The extension of an XMP packet: a packet too large for one segment keeps part of its properties
// in an extension packet, written in pieces over APP1 segments of their own. The main packet names
// the extension by its identifier (its note HasExtendedXMP, 32 hexadecimal digits), and each
// piece carries that identifier, the extension's full length and the piece's offset in it:
// FF E1, length (2), "http://ns.adobe.com/xmp/extension/" and a zero byte, identifier (32), full
// length (4), offset (4), then the piece. Joined in offset order, the pieces give the extension,
// an XMP document of its own, with the way back to the file offsets of each of its bytes.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "jpeg/joined_bytes.h"

namespace densitor::jpeg {

struct ExtendedXmp {
  std::size_t pieces = 0;       // segments carrying a piece of the named extension
  std::size_t otherPieces = 0;  // segments carrying a piece of an extension of another name
  // The pieces fit together: each segment's length field agrees with its bytes, all give the same
  // full length, and in offset order they cover it from 0 to its end, none twice.
  bool complete = false;
  JoinedBytes packet;  // when complete: the extension joined from its pieces
};

// Joins the extension named `identifier` from the extension segments among `segments` (the
// header's segments in file order, all of them or its APP1 segments).
ExtendedXmp JoinExtendedXmp(std::span<const HeaderSegment> segments, std::string_view identifier);

}  // namespace densitor::jpeg
