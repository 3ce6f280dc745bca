// What a write of the resolution changes in a file, decided from its header index alone: the runs
// of bytes to change inside existing segments, and the splices that put new bytes in place of old
// ones (such as a JFIF segment inserted behind the start-of-image marker of a file that has none).
// Pure: no file is touched here (jpeg_writing.h carries a plan out).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "jpeg/jpeg_header.h"
#include "jpeg/record_kinds.h"

namespace densitor::jpeg {

// One run of bytes to change, at a file offset of the file as it is.
struct ByteEdit {
  uint64_t at = 0;
  std::vector<uint8_t> before;  // what the file holds there
  std::vector<uint8_t> after;   // what it is to hold; as long as `before`
};

// Bytes [at, at + length) of the file as it is give way to `bytes` (length 0: an insertion).
struct Splice {
  uint64_t at = 0;
  uint64_t length = 0;
  std::vector<uint8_t> bytes;
};

struct WritePlan {
  int32_t x = 0;
  int32_t y = 0;
  // What says X and Y once the plan is carried out: the Exif fields (unit 2, X/1 and Y/1), the
  // JFIF segment (units 1 and the densities), every further copy that applies.
  Targets sets;
  // The kinds asked for that have no record to set (CopyPlan::NoCopy): in order as they are.
  Targets absent;
  // A record that applies cannot be set, or the file is no JPEG or its header was not read whole:
  // the plan writes nothing at all and sets nothing (all or nothing per file).
  bool refused = false;
  std::vector<ByteEdit> edits;  // in file order; none where the fields hold the values already
  // In file order, apart from each other and from the edits. A file with splices is written whole
  // anew; they never make it shorter.
  std::vector<Splice> splices;
  // How a written file of another image format (TIFF, PNG) is read back: whether the file read
  // through `readAt` (`size` bytes, UINT64_MAX where not known) says what the plan wanted. Empty
  // for a JPEG file, whose header is walked and checked against the plan (PlanHolds).
  std::function<bool(const ReadAtFunction& readAt, uint64_t size)> holds;

  bool WritesNothing() const { return edits.empty() && splices.empty(); }
  // Whether every kind asked for says X and Y once the plan is carried out (set or absent).
  bool SetsAll(Targets targets) const;
  // How many bytes the written file is longer than the file as it is.
  uint64_t Growth() const;
};

// The plan for writing X and Y into the records that `targets` names, kind by kind (RecordKinds,
// whose plans say what each kind writes and when it cannot be set). A record that cannot be set
// but reads as X and Y already stays as it is. A file that is no JPEG, whose header was not read
// whole, or one of whose records cannot be set gets a refused plan: nothing written or set.
WritePlan PlanResolutionWrite(const HeaderIndex& index, int32_t x, int32_t y, Targets targets);

// Whether the plan's pieces can be carried out one after the other: the splices in file order
// (an insertion may stand in front of a splice at its own offset), none overlapping another or
// making the file shorter, and no edit overlapping another edit or the bytes a splice replaces.
bool PiecesInOrder(const WritePlan& plan);

// Whether a written file's header says what the plan wanted, read back after the write.
bool PlanHolds(const WritePlan& plan, const HeaderIndex& written);

// Adds to `edits` the runs in which `updated` differs from `current`, both standing at file offset
// `at`; runs close together are one edit.
void AddChangedRuns(uint64_t at, std::span<const uint8_t> current,
                    std::span<const uint8_t> updated, std::vector<ByteEdit>& edits);

// The file `bytes` as the plan writes it: the edits put in and every splice carried out.
std::vector<uint8_t> PlannedContent(std::span<const uint8_t> bytes, const WritePlan& plan);

// Puts the edits' `after` bytes (or, for `undo`, their `before` bytes) into `piece`, which holds
// the file's bytes from offset `pieceAt` on.
void OverlayEdits(std::span<uint8_t> piece, uint64_t pieceAt, const std::vector<ByteEdit>& edits,
                  bool undo = false);

}  // namespace densitor::jpeg
