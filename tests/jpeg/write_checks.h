// Shared by the tests of the JPEG writer: the start of a file whose JFIF segment says 300 dpi, and
// the offsets at which a written file differs from the file before.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "jpeg_test_files.h"

namespace densitor::test {

inline const Bytes kPrefix300 = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                                 0x00, 0x01, 0x02, 0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};

inline std::vector<size_t> ChangedOffsets(const Bytes& before, const Bytes& after) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
    if (before[i] != after[i]) changed.push_back(i);
  }
  return changed;
}

}  // namespace densitor::test
