/*
 * Gathers bytes that lie apart in a file into one vector and maps positions in it back to file
 * offsets. Each non-empty append also records where its stretch starts in both, so the list is
 * sorted by joined position and starts at 0, which both binary searches rely on.
 */
#include "jpeg/joined_bytes.h"

#include <algorithm>

namespace densitor::jpeg {

void JoinedBytes::Append(uint64_t fileOffset, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  stretches_.push_back(Stretch{bytes_.size(), fileOffset});
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::vector<FilePiece> JoinedBytes::FilePieces(std::size_t at, std::size_t length) const {
  std::vector<FilePiece> pieces;
  // Subtracting instead of adding `at` and `length` keeps the check from wrapping. Past it a
  // stretch begins at or before `at`, so stepping back one below stays inside the list.
  if (length == 0 || at > bytes_.size() || length > bytes_.size() - at) return pieces;
  // The last stretch that begins at or before `at`.
  auto stretch =
      std::upper_bound(stretches_.begin(), stretches_.end(), at,
                       [](std::size_t position, const Stretch& s) { return position < s.at; }) -
      1;
  while (length > 0) {
    const std::size_t stretchEnd =
        stretch + 1 == stretches_.end() ? bytes_.size() : (stretch + 1)->at;
    const std::size_t take = std::min(length, stretchEnd - at);
    // Stretches at 0 and 10 from file offsets 100 and 200 turn the range (8, 4) into {108, 2} and
    // {200, 2}.
    pieces.push_back(FilePiece{stretch->fileOffset + (at - stretch->at), take});
    at += take;
    length -= take;
    ++stretch;
  }
  return pieces;
}

bool JoinedBytes::IsStretchBoundary(std::size_t at) const {
  if (at == 0 || at >= bytes_.size()) return false;
  const auto stretch =
      std::lower_bound(stretches_.begin(), stretches_.end(), at,
                       [](const Stretch& s, std::size_t position) { return s.at < position; });
  return stretch != stretches_.end() && stretch->at == at;
}

}  // namespace densitor::jpeg
