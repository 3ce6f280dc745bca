#include "jpeg/write_plan.h"

#include <algorithm>
#include <utility>

namespace densitor::jpeg {

namespace {

// Changed runs closer together than this become one edit, the equal bytes between them written
// as they are: every edit costs the system calls of one write (and on a share a round trip),
// while a few hundred more bytes in the same write cost next to nothing. An XMP packet whose
// values grow by a character shifts the rest of its text, which differs from the old text in
// every few bytes.
constexpr std::size_t kJoinedGap = 4096;

}  // namespace

WritePlan PlanResolutionWrite(const HeaderIndex& index, int32_t x, int32_t y, Targets targets) {
  WritePlan plan;
  plan.x = x;
  plan.y = y;
  // Nothing is written into a file that is no JPEG, whose header cannot be read whole, or whose
  // header ends without a scan (a damaged start-of-scan marker, a file cut short).
  if (!index.isJpeg || !index.complete || !index.scan) {
    plan.refused = true;
    return plan;
  }
  for (const RecordKind* kind : RecordKinds()) {
    if (!(targets.*kind->target)) continue;
    const std::size_t edits = plan.edits.size();
    const std::size_t splices = plan.splices.size();
    const CopyPlan planned = kind->plan(index, x, y, plan);
    if (planned == CopyPlan::Refused) {
      plan.edits.resize(edits);
      plan.splices.resize(splices);
      // A record that cannot be set but already says X and Y needs nothing; the kind is left
      // as it is and not counted as set, so the written header is not checked for it.
      if (kind->says(index, x, y)) {
        plan.absent.*kind->target = true;
      } else {
        plan.refused = true;
      }
    } else if (planned == CopyPlan::NoCopy) {
      plan.absent.*kind->target = true;
    } else {
      plan.sets.*kind->target = true;
    }
  }
  if (plan.refused) {
    // All or nothing: one copy that cannot be set leaves every other as it is too.
    plan.sets = Targets{};
    plan.edits.clear();
    plan.splices.clear();
    return plan;
  }
  std::sort(plan.edits.begin(), plan.edits.end(),
            [](const ByteEdit& a, const ByteEdit& b) { return a.at < b.at; });
  // An insertion goes in front of a splice at its offset (a new JFIF segment right behind SOI,
  // where a grown XMP segment may begin): taken the other way round, the copy would have to go
  // back to the offset after it had passed the replaced bytes.
  std::sort(plan.splices.begin(), plan.splices.end(), [](const Splice& a, const Splice& b) {
    return a.at != b.at ? a.at < b.at : a.length < b.length;
  });
  return plan;
}

bool WritePlan::SetsAll(Targets targets) const {
  if (refused) return false;
  for (const RecordKind* kind : RecordKinds()) {
    if (targets.*kind->target && !(sets.*kind->target) && !(absent.*kind->target)) return false;
  }
  return true;
}

uint64_t WritePlan::Growth() const {
  uint64_t growth = 0;
  for (const Splice& splice : splices) growth += splice.bytes.size() - splice.length;
  return growth;
}

bool PiecesInOrder(const WritePlan& plan) {
  uint64_t end = 0;  // of the bytes the splices so far replace
  for (const Splice& splice : plan.splices) {
    if (splice.at < end || splice.length > UINT64_MAX - splice.at ||
        splice.bytes.size() < splice.length) {
      return false;
    }
    end = splice.at + splice.length;
  }
  std::vector<std::pair<uint64_t, uint64_t>> runs;  // of the edits: [begin, end)
  runs.reserve(plan.edits.size());
  for (const ByteEdit& edit : plan.edits) {
    if (edit.after.size() > UINT64_MAX - edit.at) return false;
    const uint64_t editEnd = edit.at + edit.after.size();
    for (const Splice& splice : plan.splices) {
      if (edit.at < splice.at + splice.length && splice.at < editEnd) return false;
    }
    runs.emplace_back(edit.at, editEnd);
  }
  std::sort(runs.begin(), runs.end());
  for (std::size_t i = 1; i < runs.size(); ++i) {
    if (runs[i].first < runs[i - 1].second) return false;
  }
  return true;
}

std::vector<uint8_t> PlannedContent(std::span<const uint8_t> bytes, const WritePlan& plan) {
  std::vector<uint8_t> edited(bytes.begin(), bytes.end());
  OverlayEdits(edited, 0, plan.edits);
  std::vector<uint8_t> content;
  content.reserve(edited.size() + plan.Growth());
  uint64_t at = 0;
  for (const Splice& splice : plan.splices) {
    content.insert(content.end(), edited.begin() + static_cast<std::ptrdiff_t>(at),
                   edited.begin() + static_cast<std::ptrdiff_t>(splice.at));
    content.insert(content.end(), splice.bytes.begin(), splice.bytes.end());
    at = splice.at + splice.length;
  }
  content.insert(content.end(), edited.begin() + static_cast<std::ptrdiff_t>(at), edited.end());
  return content;
}

bool PlanHolds(const WritePlan& plan, const HeaderIndex& written) {
  if (!written.isJpeg || !written.complete) return false;
  for (const RecordKind* kind : RecordKinds()) {
    if (plan.sets.*kind->target && !kind->holds(written, plan.x, plan.y)) return false;
  }
  return true;
}

void AddChangedRuns(uint64_t at, std::span<const uint8_t> current,
                    std::span<const uint8_t> updated, std::vector<ByteEdit>& edits) {
  const auto differs = [&](std::size_t k) { return current[k] != updated[k]; };
  std::size_t i = 0;
  while (i < current.size()) {
    if (!differs(i)) {
      ++i;
      continue;
    }
    // `end` is one past the last differing byte of the run; equal bytes up to kJoinedGap long
    // between two differing ones join them.
    std::size_t end = i + 1;
    for (std::size_t k = end; k < current.size() && k - end < kJoinedGap; ++k) {
      if (differs(k)) end = k + 1;
    }
    edits.push_back({at + i, {current.begin() + i, current.begin() + end},
                     {updated.begin() + i, updated.begin() + end}});
    i = end;
  }
}

void OverlayEdits(std::span<uint8_t> piece, uint64_t pieceAt, const std::vector<ByteEdit>& edits,
                  bool undo) {
  const uint64_t pieceEnd = pieceAt + piece.size();
  for (const ByteEdit& edit : edits) {
    const std::vector<uint8_t>& bytes = undo ? edit.before : edit.after;
    const uint64_t editEnd = edit.at + bytes.size();
    if (editEnd <= pieceAt || edit.at >= pieceEnd) continue;
    const uint64_t from = std::max(edit.at, pieceAt);
    const uint64_t to = std::min(editEnd, pieceEnd);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from - edit.at),
              bytes.begin() + static_cast<std::ptrdiff_t>(to - edit.at),
              piece.begin() + static_cast<std::ptrdiff_t>(from - pieceAt));
  }
}

}  // namespace densitor::jpeg
