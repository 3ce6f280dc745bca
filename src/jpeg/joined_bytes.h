// Bytes joined from several stretches of a file, such as the data of consecutive segments that
// carry one block between them, together with the way back from a position in the joined bytes
// to the file offsets where those bytes lie. A value may straddle two stretches; it then lies in
// the file in two pieces with the segments' headers in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace densitor::jpeg {

// One segment of a header as the caller found it in the segment chain.
struct HeaderSegment {
  uint64_t offset = 0;             // file offset of its marker's 0xFF
  std::span<const uint8_t> bytes;  // the whole segment from its 0xFF, as long as its length says
  std::size_t chainIndex = 0;      // its position among all segments of the chain
};

// A run of bytes in the file: `length` bytes from offset `at` on.
struct FilePiece {
  uint64_t at = 0;
  std::size_t length = 0;
  bool operator==(const FilePiece&) const = default;
};

class JoinedBytes {
 public:
  // Adds the bytes found at file offset `fileOffset` behind those already held. An empty stretch
  // adds nothing.
  void Append(uint64_t fileOffset, std::span<const uint8_t> bytes);

  std::span<const uint8_t> bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

  // Where the joined bytes [at, at + length) lie in the file, in order; empty when the range is
  // empty or does not lie within the joined bytes.
  std::vector<FilePiece> FilePieces(std::size_t at, std::size_t length) const;

  // Whether a stretch ends exactly at joined position `at` and another begins there.
  bool IsStretchBoundary(std::size_t at) const;

 private:
  struct Stretch {
    std::size_t at = 0;  // position of its first byte in the joined bytes
    uint64_t fileOffset = 0;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Stretch> stretches_;  // in joined order, none empty
};

}  // namespace densitor::jpeg
