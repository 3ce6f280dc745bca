#include "jpeg/backup_match.h"

#include <algorithm>
#include <utility>

#include "fileutil/copy_pieces.h"
#include "jpeg/jpeg_header.h"
#include "jpeg/jpeg_resolution.h"
#include "jpeg/record_kinds.h"

namespace densitor::jpeg {

namespace {

constexpr int16_t kNone = -1;  // no byte known at this place

// Reads the `count` bytes of the old content from offset `from` on (which may lie before its
// start) into `into`, kNone where the old content has no byte.
bool LoadOld(const ReadExact& old, uint64_t oldSize, int64_t from, std::size_t count,
             std::vector<uint8_t>& piece, std::vector<int16_t>& into) {
  into.assign(count, kNone);
  const int64_t size = static_cast<int64_t>(oldSize);
  const int64_t begin = std::max<int64_t>(from, 0);
  const int64_t end = std::min<int64_t>(from + static_cast<int64_t>(count), size);
  if (begin >= end) return true;
  piece.resize(static_cast<std::size_t>(end - begin));
  if (!old(static_cast<uint64_t>(begin), piece.data(), piece.size())) return false;
  for (std::size_t k = 0; k < piece.size(); ++k) {
    into[static_cast<std::size_t>(begin - from) + k] = piece[k];
  }
  return true;
}

// The three parts a photo beside its backup is made of, in this order, each possibly empty: the
// old content put back, the new content written, the old content not yet rewritten (grown by
// zeros). Which of them the bytes read so far can end in.
struct Parts {
  bool putBack = false;
  bool rewritten = false;
  bool untouched = false;
  bool Any() const { return putBack || rewritten || untouched; }
};

// How the photo is followed through its parts: `mixed` lets it pass from one part to the next
// (its first two bytes zeros), else it is the new content whole.
struct Walk {
  const ReadExact& photo;
  uint64_t photoSize;
  const ReadExact& old;
  uint64_t oldSize;
  const NewContent* fresh;  // nullptr: the new content is known only as the old one moved
  uint64_t growth;
  bool mixed;
  bool newPossible;
};

// Follows the photo's bytes from `at` on (`count` of them) through the parts still possible.
bool FollowPiece(const Walk& w, uint64_t at, std::size_t count, Parts& parts,
                 std::vector<uint8_t>& piece, std::vector<int16_t>& oldHere,
                 std::vector<int16_t>& oldMoved, std::vector<uint8_t>& here) {
  here.resize(count);
  if (!w.photo(at, here.data(), count)) return false;
  if (!LoadOld(w.old, w.oldSize, static_cast<int64_t>(at), count, piece, oldHere)) return false;
  if (w.newPossible && !LoadOld(w.old, w.oldSize,
                                static_cast<int64_t>(at) - static_cast<int64_t>(w.growth), count,
                                piece, oldMoved)) {
    return false;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const uint64_t place = at + k;
    const int16_t photoByte = here[k];
    int16_t oldByte = oldHere[k];
    int16_t untouchedByte = place < w.oldSize ? oldByte : int16_t{0};  // the growth is zeros
    int16_t newByte = kNone;
    if (w.newPossible) {
      if (w.fresh != nullptr && place < w.fresh->head.size()) {
        newByte = w.fresh->head[place];
      } else if (w.fresh != nullptr || place >= w.growth + 2) {
        newByte = oldMoved[k];
      }
    }
    if (w.mixed && place < 2) oldByte = untouchedByte = newByte = 0;  // the cleared marker
    // Without its marker the file is no photo to anyone, and a zero holds nothing of anyone's:
    // there a zero also stands for a write that a disk dropped (landed as zeros).
    const auto is = [&w, photoByte](int16_t expected) {
      return expected != kNone && (photoByte == expected || (w.mixed && photoByte == 0));
    };
    Parts next;
    next.putBack = parts.putBack && is(oldByte);
    next.rewritten = (parts.rewritten || (w.mixed && parts.putBack)) && is(newByte);
    next.untouched = w.mixed && parts.Any() && is(untouchedByte);
    parts = next;
    if (!parts.Any()) return false;
  }
  return true;
}

bool Follow(const Walk& w) {
  Parts parts;
  if (w.mixed) {
    parts = {true, w.newPossible, true};
  } else {
    parts.rewritten = w.newPossible;  // the new content whole (the old one is compared as it is)
  }
  if (!parts.Any()) return false;
  std::vector<uint8_t> piece;
  std::vector<uint8_t> here;
  std::vector<int16_t> oldHere;
  std::vector<int16_t> oldMoved;
  for (uint64_t at = 0; at < w.photoSize;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<uint64_t>(kCopyPieceSize, w.photoSize - at));
    if (!FollowPiece(w, at, count, parts, piece, oldHere, oldMoved, here)) return false;
    at += count;
  }
  return parts.Any();
}

}  // namespace

uint64_t OldPiecesEnd(const WritePlan& plan) {
  uint64_t end = 0;
  for (const ByteEdit& edit : plan.edits) end = std::max<uint64_t>(end, edit.at + edit.before.size());
  for (const Splice& splice : plan.splices) end = std::max(end, splice.at + splice.length);
  return end;
}

NewContent PlannedNewContent(std::span<const uint8_t> oldStart, const WritePlan& plan) {
  const uint64_t end = std::min<uint64_t>(OldPiecesEnd(plan), oldStart.size());
  NewContent content;
  content.head = PlannedContent(oldStart.first(static_cast<std::size_t>(end)), plan);
  content.growth = plan.Growth();
  return content;
}

bool SameBytes(const ReadExact& a, const ReadExact& b, uint64_t size) {
  std::vector<uint8_t> left;
  std::vector<uint8_t> right;
  for (uint64_t at = 0; at < size;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<uint64_t>(kCopyPieceSize, size - at));
    left.resize(count);
    right.resize(count);
    if (!a(at, left.data(), count) || !b(at, right.data(), count) || left != right) return false;
    at += count;
  }
  return true;
}

bool WholeOldOrNew(const ReadExact& photo, uint64_t photoSize, const ReadExact& old,
                   uint64_t oldSize, const NewContent* fresh) {
  if (photoSize == oldSize && SameBytes(photo, old, oldSize)) return true;
  return fresh != nullptr && WholeNew(photo, photoSize, old, oldSize, *fresh);
}

bool WholeNew(const ReadExact& photo, uint64_t photoSize, const ReadExact& old, uint64_t oldSize,
              const NewContent& fresh) {
  if (photoSize != oldSize + fresh.growth) return false;
  return Follow(Walk{photo, photoSize, old, oldSize, &fresh, fresh.growth, false, true});
}

bool LeftByRewrite(const ReadExact& photo, uint64_t photoSize, const ReadExact& old,
                   uint64_t oldSize, const NewContent* fresh) {
  if (oldSize < 2 || photoSize < oldSize || photoSize - oldSize > kMostGrowth) return false;
  uint8_t start[2] = {};
  if (!photo(0, start, sizeof start)) return false;
  const uint64_t growth = photoSize - oldSize;
  if (start[0] != 0 || start[1] != 0) {
    // The marker stands: only a finished rewrite or a finished putting back.
    return WholeOldOrNew(photo, photoSize, old, oldSize, fresh);
  }
  const bool newPossible = fresh == nullptr || fresh->growth == growth;
  return Follow(Walk{photo, photoSize, old, oldSize, fresh, growth, true, newPossible});
}

std::vector<NewContent> CandidateNewContents(const HeaderIndex& oldIndex,
                                             std::span<const uint8_t> oldHeader,
                                             std::span<const uint8_t> photoStart,
                                             uint64_t growth) {
  std::vector<NewContent> candidates;
  if (photoStart.size() < 2 || !oldIndex.isJpeg || !oldIndex.complete) return candidates;
  std::vector<uint8_t> shown(photoStart.begin(), photoStart.end());
  shown[0] = 0xFF;
  shown[1] = 0xD8;
  ResolutionReport report;
  ReadRecords(WalkHeader(shown), report);
  std::vector<std::pair<int32_t, int32_t>> resolutions;
  if (report.jfifInInches) resolutions.emplace_back(report.jfifInchX, report.jfifInchY);
  if (report.exifRead) resolutions.emplace_back(report.exifX, report.exifY);
  for (std::size_t k = 0; k < report.copiesX.size() && k < report.copiesY.size(); ++k) {
    resolutions.emplace_back(report.copiesX[k], report.copiesY[k]);
  }
  std::sort(resolutions.begin(), resolutions.end());
  resolutions.erase(std::unique(resolutions.begin(), resolutions.end()), resolutions.end());
  for (const auto& [x, y] : resolutions) {
    for (int choice = 1; choice < 8; ++choice) {
      const Targets targets{(choice & 1) != 0, (choice & 2) != 0, (choice & 4) != 0};
      const WritePlan plan = PlanResolutionWrite(oldIndex, x, y, targets);
      if (plan.refused || plan.WritesNothing() || !PiecesInOrder(plan) ||
          plan.Growth() != growth || OldPiecesEnd(plan) > oldHeader.size()) {
        continue;
      }
      NewContent content = PlannedNewContent(oldHeader, plan);
      const bool known = std::any_of(candidates.begin(), candidates.end(),
                                     [&content](const NewContent& c) {
                                       return c.head == content.head;
                                     });
      if (!known) candidates.push_back(std::move(content));
    }
  }
  return candidates;
}

}  // namespace densitor::jpeg
