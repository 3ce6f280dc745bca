// The extension packet a main XMP packet names (extended_xmp.h): its resolution values are read,
// checked and set with those of the main packet. Setting them rewrites the extension's pieces in
// the segments they have (the last one takes what the extension grows by) and gives the extension
// its new identifier, the digest of its bytes, in every piece and in the main packet's note.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg/jpeg_header.h"
#include "jpeg/record_kinds.h"
#include "jpeg/xmp_xml.h"

namespace densitor::jpeg {

struct WritePlan;

// Every APP1 segment whose identifier is "http://ns.adobe.com/xmp/extension/" and a zero byte,
// whole: the pieces of extension packets. They are read and set with the main packet that names
// them (xmp_record.h); the kind itself adds nothing.
extern const RecordKind kXmpExtensionRecord;

// Adds what the extension named by the main packet `main` says (XmpResolutions).
void ReadExtension(const HeaderIndex& index, const XmpPacketReading& main,
                   std::vector<int32_t>& horizontal, std::vector<int32_t>& vertical);

// Adds to the plan what setting X and Y in the extension takes; `newName` receives the
// extension's new identifier when its bytes change (empty otherwise). NoCopy when the main packet
// names no extension or none of its pieces is there; Refused when its pieces do not fit together
// or it cannot be read or set.
CopyPlan PlanExtension(const HeaderIndex& index, const XmpPacketReading& main, int32_t x,
                       int32_t y, WritePlan& plan, std::string& newName);

// Whether the extension, where there is one, says X and Y.
bool ExtensionSays(const HeaderIndex& index, const XmpPacketReading& main, int32_t x, int32_t y);

}  // namespace densitor::jpeg
