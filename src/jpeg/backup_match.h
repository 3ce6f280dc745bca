// What a file may hold while an in-place rewrite behind a backup (backup_rewrite.h) is under way,
// and the byte-for-byte comparisons that decide it: whether the backup is the photo's content,
// whether the rewritten photo is the planned new content, whether the photo put back is the
// backup's content, and whether a photo beside a backup is what an interrupted rewrite (or an
// interrupted putting back) can have left. Every read goes through the caller's ReadExact.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "jpeg/jpeg_header.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

// Reads exactly `size` bytes from `offset` on into `data`; false when fewer came or a read failed.
using ReadExact = std::function<bool(uint64_t offset, uint8_t* data, std::size_t size)>;

// The most a rewrite in place grows a file by: a few segments.
constexpr uint64_t kMostGrowth = 4 * (2 + 65535);

// The new content a plan gives an old content: `head`, the planned bytes from offset 0 up to the
// end of the plan's last piece, and behind them the old content moved by `growth` bytes.
struct NewContent {
  std::vector<uint8_t> head;
  uint64_t growth = 0;
};
// The new content of `plan` for an old content whose first bytes are `oldStart` (at least up to
// the end of the plan's last piece, OldPiecesEnd).
NewContent PlannedNewContent(std::span<const uint8_t> oldStart, const WritePlan& plan);
// The offset of the old content just behind the plan's last piece.
uint64_t OldPiecesEnd(const WritePlan& plan);

// Whether the `size` bytes `a` and `b` read are the same.
bool SameBytes(const ReadExact& a, const ReadExact& b, uint64_t size);

// Whether the file `photo` reads (`photoSize` bytes) is exactly the old content `old` reads
// (`oldSize` bytes), or exactly `fresh` made of it (when given).
bool WholeOldOrNew(const ReadExact& photo, uint64_t photoSize, const ReadExact& old,
                   uint64_t oldSize, const NewContent* fresh);

// Whether the file `photo` reads (`photoSize` bytes) is exactly `fresh` made of the old content.
bool WholeNew(const ReadExact& photo, uint64_t photoSize, const ReadExact& old, uint64_t oldSize,
              const NewContent& fresh);

// Whether the file `photo` reads (`photoSize` bytes) is what an in-place rewrite of the old
// content `old` reads (`oldSize` bytes, its backup) can have left, and putting it back after that:
// the rewrite first clears the start marker (the first two bytes become zeros), then grows the
// file by zeros, then writes the new content from the start, its marker last; putting back clears
// the marker, writes the old content from the start, cuts the file to its old size and writes the
// marker last. Killed at any point, each leaves, byte for byte:
//  - with its start marker: the old content or the new content, whole;
//  - with zeros for its marker: the old content up to some offset, then the new content (when the
//    file has its full new size), then the old content as it was before the rewrite (grown by
//    zeros), each part possibly empty; a zero may stand for any byte there (a write that a disk
//    dropped: such a file is no photo to anyone, and a zero holds nothing of anyone's).
// The new content is `fresh` when given (only with photoSize == oldSize + fresh->growth).
// Without it, the new part can only be the old content moved by photoSize - oldSize (at most
// kMostGrowth): what a rewrite leaves behind its planned pieces, once putting back has restored
// those.
bool LeftByRewrite(const ReadExact& photo, uint64_t photoSize, const ReadExact& old,
                   uint64_t oldSize, const NewContent* fresh);

// The new contents a rewrite of the old content can have planned, as far as the photo tells:
// the resolutions its header says (the start marker taken as there), each planned for every
// choice of records to set, that grow the old content by `growth`. `oldHeader` is the old
// content up to the end of its header (`oldIndex` its walk), `photoStart` the photo's first bytes
// (up to the end of that header grown by `growth`, or all of them).
std::vector<NewContent> CandidateNewContents(const HeaderIndex& oldIndex,
                                             std::span<const uint8_t> oldHeader,
                                             std::span<const uint8_t> photoStart,
                                             uint64_t growth);

}  // namespace densitor::jpeg
