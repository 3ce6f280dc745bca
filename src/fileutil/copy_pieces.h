// The copy of a stretch of one file onto another, the one copy loop of the writers (the JPEG
// writers and the file copies): inside the system where it can (no byte passes through this
// process, and a network file system may copy on its server), else through memory in pieces of
// kCopyPieceSize, which a caller may change on their way (a writer's edits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <vector>

#include "fileutil/file_calls.h"
#include "platform/files.h"

namespace densitor {

constexpr std::size_t kCopyPieceSize = 256 * 1024;

// Memory kept from file to file (a new piece for each file made the memory allocator hand its
// pages back to the system and take them again every time). A writer borrows a piece for as long
// as it needs it and gives it back. The pieces are not kept per thread: an object with a
// destructor in thread-local storage is released at a thread's end, which the Windows build's
// run-time got wrong when the workers of a folder run ended (the heap was written over).
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

enum class Copied {
  All,     // every byte up to the end asked for
  Ended,   // the source ended before it
  Failed,  // a read, write or copy failed
};

// Changes a piece read from offset `at` of the source before it is written.
using PieceOverlay = std::function<void(std::span<uint8_t> piece, uint64_t at)>;

// Copies `from` from `at` up to `end` through memory onto the current position of `to`, each
// piece changed by `overlay` (when given) first; `copied` grows by the bytes copied.
Copied CopyThroughMemory(const FileCalls& calls, platform::QuietReader& from, uint64_t at,
                         uint64_t end, std::FILE* to, const PieceOverlay& overlay,
                         uint64_t& copied);
// The same inside the system where it can (FileCalls::CopyInSystem), through memory for what the
// system does not copy; no overlay. A copy in the system that ends early is confirmed by a read:
// a file system that answers a copy with nothing must not cut the file short.
Copied CopyStretch(const FileCalls& calls, platform::QuietReader& from, uint64_t at,
                   uint64_t end, std::FILE* to, uint64_t& copied);

}  // namespace densitor
