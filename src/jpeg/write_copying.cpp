#include "jpeg/write_copying.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "jpeg/file_calls.h"
#include "jpeg/jpeg_header.h"

namespace densitor::jpeg {

namespace {

constexpr uint64_t kToTheEnd = UINT64_MAX;

std::mutex& ScratchMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::vector<uint8_t>>& KeptScratch() {
  static std::vector<std::vector<uint8_t>> kept;
  return kept;
}

enum class Copied { All, Ended, Failed };

// Copies `from` from `at` up to `end` through memory onto the current position of `to`, with the
// edits put in; `copied` grows by the bytes copied. Ended: `from` ended before `end`.
Copied CopyThroughMemory(platform::QuietReader& from, uint64_t at, uint64_t end, std::FILE* to,
                         const std::vector<ByteEdit>& edits, uint64_t& copied) {
  if (at >= end) return Copied::All;
  // A piece kept from copy to copy: a new zeroed piece for each copy cost a mapping, its zeroing
  // and its unmapping every time.
  Scratch scratch;
  std::vector<uint8_t>& buffer = scratch.bytes();
  if (buffer.size() < kCopyPieceSize) buffer.resize(kCopyPieceSize);
  const std::span<uint8_t> piece(buffer.data(), kCopyPieceSize);
  while (at < end) {
    const uint64_t left = end - at;
    const std::size_t want = left < piece.size() ? static_cast<std::size_t>(left) : piece.size();
    std::size_t got = 0;
    if (!files::ReadAt(from, at, piece.data(), want, got)) return Copied::Failed;
    OverlayEdits(std::span<uint8_t>(piece.data(), got), at, edits);
    if (!files::Write(to, piece.data(), got)) return Copied::Failed;
    copied += got;
    at += got;
    if (got < want) return Copied::Ended;
  }
  return Copied::All;
}

}  // namespace

Scratch::Scratch() {
  std::lock_guard<std::mutex> lock(ScratchMutex());
  if (!KeptScratch().empty()) {
    bytes_ = std::move(KeptScratch().back());
    KeptScratch().pop_back();
  }
}

Scratch::~Scratch() {
  std::lock_guard<std::mutex> lock(ScratchMutex());
  KeptScratch().push_back(std::move(bytes_));
}

bool CopyRange(platform::QuietReader& from, uint64_t offset, uint64_t limit, std::FILE* to,
               const std::vector<ByteEdit>& edits, uint64_t& copied) {
  copied = 0;
  const bool toTheEnd = limit == kToTheEnd;
  if (toTheEnd) limit = std::max(offset, from.size());
  uint64_t plain = offset;  // from here on no edit
  for (const ByteEdit& edit : edits) {
    const uint64_t editEnd = edit.at + edit.after.size();
    if (edit.at < limit && editEnd > plain) plain = std::min(editEnd, limit);
  }
  Copied result = CopyThroughMemory(from, offset, plain, to, edits, copied);
  if (result == Copied::All && plain < limit) {
    uint64_t inSystem = 0;
    const Status status = files::CopyInSystem(from, plain, limit - plain, to, inSystem);
    copied += inSystem;
    // Where the system could not copy, or its copy ended early (which a read confirms: a file
    // system that answers a copy with nothing must not cut the file short), memory takes over.
    if (status == Status::Unsupported || (status == Status::Ok && inSystem < limit - plain)) {
      result = CopyThroughMemory(from, plain + inSystem, limit, to, edits, copied);
    } else if (status != Status::Ok) {
      result = Copied::Failed;
    }
  }
  return result == Copied::All || (result == Copied::Ended && toTheEnd);
}

bool CopyToEnd(platform::QuietReader& from, uint64_t offset, std::FILE* to,
               const std::vector<ByteEdit>& edits, uint64_t& copied) {
  return CopyRange(from, offset, kToTheEnd, to, edits, copied);
}

bool CopyPlanned(platform::QuietReader& from, std::span<const uint8_t> known, std::FILE* to,
                 const WritePlan& plan, uint64_t& written) {
  written = 0;
  // A plan whose pieces overlap or run backwards, or reach beyond the file, is no file to write:
  // refused before a byte goes out.
  if (!PiecesInOrder(plan)) return false;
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
    if (!files::ReadAt(from, 0, read.data(), read.size(), got) || got != read.size()) return false;
    head = read;
  }
  std::vector<uint8_t> out;
  out.reserve(head.size() + static_cast<std::size_t>(plan.Growth()));
  // Bytes [at, end) of `from` go out with the edits put in.
  const auto take = [&](std::size_t at, std::size_t end) {
    const std::size_t was = out.size();
    out.insert(out.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
               head.begin() + static_cast<std::ptrdiff_t>(end));
    OverlayEdits(std::span<uint8_t>(out).subspan(was), at, plan.edits);
  };
  std::size_t at = 0;
  for (const Splice& splice : plan.splices) {
    take(at, static_cast<std::size_t>(splice.at));
    out.insert(out.end(), splice.bytes.begin(), splice.bytes.end());
    at = static_cast<std::size_t>(splice.at + splice.length);
  }
  take(at, head.size());
  if (!files::Write(to, out.data(), out.size())) return false;
  written = out.size();
  uint64_t copied = 0;
  const bool ok = CopyToEnd(from, headEnd, to, {}, copied);
  written += copied;
  return ok;
}

bool ReadBack(std::FILE* file, const WritePlan& plan) {
  const ReadAtFunction readAt = [file](uint64_t offset, uint8_t* data, std::size_t size,
                                       std::size_t& got) {
    if (!files::ReadStreamAt(file, offset, data, size, got)) got = 0;
  };
  return PlanHolds(plan, WalkHeader(readAt, UINT64_MAX));
}

bool ReadBackByName(const std::string& path, const WritePlan& plan) {
  platform::QuietReader reader;
  if (!files::OpenReader(path, reader)) return false;
  const ReadAtFunction readAt = [&reader](uint64_t offset, uint8_t* data, std::size_t size,
                                          std::size_t& got) {
    if (!files::ReadAt(reader, offset, data, size, got)) got = 0;
  };
  return PlanHolds(plan, WalkHeader(readAt, reader.size()));
}

}  // namespace densitor::jpeg
