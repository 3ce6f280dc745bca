/*
 * Turns a write plan into bytes on an open stream and checks the result afterwards. CopyPlanned
 * builds the changed front of the file in one buffer, then hands the untouched rest to CopyToEnd,
 * which is CopyRange with an open limit. CopyRange splits its stretch once more, into a part that
 * may hold edits and a plain tail. The two read backs share no state with the copying: they wrap a
 * stream or a freshly opened reader in the same kind of callback and put the plan's question to
 * it.
 */
#include "jpeg/write_copying.h"

#include <algorithm>
#include <utility>

#include "jpeg/jpeg_header.h"

namespace densitor::jpeg {

namespace {

constexpr uint64_t kToTheEnd = UINT64_MAX;

}  // namespace

bool CopyRange(const FileCalls& calls, platform::QuietReader& from, uint64_t offset,
               uint64_t limit, std::FILE* to, const std::vector<ByteEdit>& edits,
               uint64_t& copied) {
  copied = 0;
  const bool toTheEnd = limit == kToTheEnd;
  // The max keeps an offset beyond the end from giving a limit below it: the stretch is then
  // empty.
  if (toTheEnd) limit = std::max(offset, from.size());
  uint64_t plain = offset;  // from here on no edit
  // Edits need no order here, since the furthest end wins. With offset 100, limit 1000 and a
  // 4-byte edit at 300, plain becomes 304: 100 to 304 goes through memory, 304 to 1000 as it
  // stands. An edit that ends at or before offset, or starts at or after limit, moves nothing.
  for (const ByteEdit& edit : edits) {
    const uint64_t editEnd = edit.at + edit.after.size();
    if (edit.at < limit && editEnd > plain) plain = std::min(editEnd, limit);
  }
  const PieceOverlay overlay = [&edits](std::span<uint8_t> piece, uint64_t at) {
    OverlayEdits(piece, at, edits);
  };
  Copied result = CopyThroughMemory(calls, from, offset, plain, to, overlay, copied);
  // Behind the last edit the bytes go as they stand, inside the system where it can.
  if (result == Copied::All) result = CopyStretch(calls, from, plain, limit, to, copied);
  // An early end of the source passes only for a copy to the end; the caller can then tell the
  // length from copied alone.
  return result == Copied::All || (result == Copied::Ended && toTheEnd);
}

bool CopyToEnd(const FileCalls& calls, platform::QuietReader& from, uint64_t offset,
               std::FILE* to, const std::vector<ByteEdit>& edits, uint64_t& copied) {
  return CopyRange(calls, from, offset, kToTheEnd, to, edits, copied);
}

bool CopyPlanned(const FileCalls& calls, platform::QuietReader& from,
                 std::span<const uint8_t> known, std::FILE* to, const WritePlan& plan,
                 uint64_t& written) {
  written = 0;
  // A plan whose pieces overlap or run backwards, or reach beyond the file, is no file to write:
  // refused before a byte goes out.
  if (!PiecesInOrder(plan)) return false;
  // Stays 0 for a plan without pieces: the head is empty and the whole file goes through
  // CopyToEnd.
  uint64_t headEnd = 0;
  for (const Splice& splice : plan.splices) headEnd = std::max(headEnd, splice.at + splice.length);
  for (const ByteEdit& edit : plan.edits) headEnd = std::max(headEnd, edit.at + edit.after.size());
  if (headEnd > from.size()) return false;
  std::vector<uint8_t> read;
  std::span<const uint8_t> head;
  if (headEnd <= known.size()) {
    head = known.first(static_cast<std::size_t>(headEnd));
  } else {
    read.resize(static_cast<std::size_t>(headEnd));
    std::size_t got = 0;
    if (!calls.ReadAt(from, 0, read.data(), read.size(), got) || got != read.size()) return false;
    head = read;
  }
  std::vector<uint8_t> out;
  out.reserve(head.size() + static_cast<std::size_t>(plan.Growth()));
  // Bytes [at, end) of `from` go out with the edits put in.
  const auto take = [&](std::size_t at, std::size_t end) {
    const std::size_t was = out.size();
    out.insert(out.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
               head.begin() + static_cast<std::ptrdiff_t>(end));
    // Only the bytes just appended are overlaid, and at is their offset in the source, not in out.
    // After a splice at 20 that puts 16 bytes in place of 10, the next stretch starts at 30 in the
    // source but at 36 in out.
    OverlayEdits(std::span<uint8_t>(out).subspan(was), at, plan.edits);
  };
  std::size_t at = 0;
  for (const Splice& splice : plan.splices) {
    take(at, static_cast<std::size_t>(splice.at));
    out.insert(out.end(), splice.bytes.begin(), splice.bytes.end());
    at = static_cast<std::size_t>(splice.at + splice.length);
  }
  take(at, head.size());
  if (!calls.Write(to, out.data(), out.size())) return false;
  written = out.size();
  uint64_t copied = 0;
  // No edits are passed on, as each one ends at or before headEnd.
  const bool ok = CopyToEnd(calls, from, headEnd, to, {}, copied);
  written += copied;
  return ok;
}

bool ReadBack(const FileCalls& calls, std::FILE* file, const WritePlan& plan) {
  const ReadAtFunction readAt = [&calls, file](uint64_t offset, uint8_t* data, std::size_t size,
                                       std::size_t& got) {
    // The callback has no other way to report failure, so a failed read counts as no bytes got.
    if (!calls.ReadStreamAt(file, offset, data, size, got)) got = 0;
  };
  // A plan that brings its own check is judged by that alone, without the header walk. No size is
  // asked of the stream, hence the open bound.
  if (plan.holds) return plan.holds(readAt, UINT64_MAX);
  return PlanHolds(plan, WalkHeader(readAt, UINT64_MAX));
}

bool ReadBackByName(const FileCalls& calls, const std::string& path, const WritePlan& plan) {
  platform::QuietReader reader;
  if (!calls.OpenReader(path, reader)) return false;
  const ReadAtFunction readAt = [&calls, &reader](uint64_t offset, uint8_t* data, std::size_t size,
                                          std::size_t& got) {
    if (!calls.ReadAt(reader, offset, data, size, got)) got = 0;
  };
  if (plan.holds) return plan.holds(readAt, reader.size());
  return PlanHolds(plan, WalkHeader(readAt, reader.size()));
}

}  // namespace densitor::jpeg
