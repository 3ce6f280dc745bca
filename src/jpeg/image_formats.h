// The image files besides JPEG whose print resolution is set too (with /A): TIFF (classic, both
// byte orders) and PNG. Each format is read through a ReadAtFunction and planned as a JPEG header
// is (write_plan.h): edits in place, splices for what must grow, all or nothing per file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "jpeg/jpeg_header.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/jpeg_writing.h"
#include "jpeg/write_context.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

enum class ImageKind { Jpeg, Tiff, Png };

// The kind of a file by its first bytes: "II*\0" or "MM\0*" (and the BigTIFF marks "II+\0",
// "MM\0+", which the TIFF planner refuses) is TIFF, the PNG signature PNG, anything else is
// handed to the JPEG layer, which refuses what is no JPEG.
ImageKind KindOfContent(std::span<const uint8_t> start);
// The same, read from the file (Jpeg when it cannot be read).
ImageKind KindOfFile(const std::string& path);
// Whether the name ends in .tif, .tiff or .png (any case): a file whose content decides its kind.
bool NamesOtherFormat(const std::string& path);

// What a format's planner found: InOrder (the plan writes nothing), ToWrite (the plan sets every
// copy), CannotWrite (the plan is refused: nothing may be written).
struct FormatPlan {
  ResolutionState state = ResolutionState::CannotWrite;
  WritePlan plan;
};

// The resolution of a PNG file: pHYs (pixels per metre, unit 1), eXIf, iTXt XML:com.adobe.xmp.
FormatPlan PlanPngResolution(const ReadAtFunction& readAt, uint64_t size, int32_t x, int32_t y);
// The resolution of a classic TIFF file: IFD0's XResolution, YResolution and ResolutionUnit, the
// resource list of tag 34377 and the XMP packet of tag 700.
FormatPlan PlanTiffResolution(const ReadAtFunction& readAt, uint64_t size, int32_t x, int32_t y);

// JudgeResolution for a TIFF or PNG file (`kind` Tiff or Png).
ResolutionState JudgeImageResolution(ImageKind kind, const std::string& path, int32_t x,
                                     int32_t y);
// WriteResolution for a TIFF or PNG file: the plan's edits patched in place, its splices written
// through a new file that replaces the old one (the safe write), the result read back. A file
// with several hard links whose plan grows it is not written (FEHLER): only a JPEG file can be
// rewritten in place behind a backup.
WriteOutcome WriteImageResolution(const WriteContext& context, ImageKind kind,
                                  const std::string& path, int32_t x, int32_t y);

}  // namespace densitor::jpeg
