#include "fileutil/copy_pieces.h"

#include <mutex>
#include <utility>

namespace densitor {

namespace {

std::mutex& ScratchMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::vector<uint8_t>>& KeptScratch() {
  static std::vector<std::vector<uint8_t>> kept;
  return kept;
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

Copied CopyThroughMemory(const FileCalls& calls, platform::QuietReader& from, uint64_t at,
                         uint64_t end, std::FILE* to, const PieceOverlay& overlay,
                         uint64_t& copied) {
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
    if (!calls.ReadAt(from, at, piece.data(), want, got)) return Copied::Failed;
    if (overlay) overlay(piece.first(got), at);
    if (!calls.Write(to, piece.data(), got)) return Copied::Failed;
    copied += got;
    at += got;
    if (got < want) return Copied::Ended;
  }
  return Copied::All;
}

Copied CopyStretch(const FileCalls& calls, platform::QuietReader& from, uint64_t at,
                   uint64_t end, std::FILE* to, uint64_t& copied) {
  if (at >= end) return Copied::All;
  uint64_t inSystem = 0;
  const Status status = calls.CopyInSystem(from, at, end - at, to, inSystem);
  copied += inSystem;
  // Where the system could not copy, or its copy ended early (which a read confirms), memory
  // takes over.
  if (status == Status::Unsupported || (status == Status::Ok && inSystem < end - at)) {
    return CopyThroughMemory(calls, from, at + inSystem, end, to, {}, copied);
  }
  return status == Status::Ok ? Copied::All : Copied::Failed;
}

}  // namespace densitor
