// One fuzz input run through the resource block reader and the patch of its resolution records;
// aborts on any broken promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

// The input: the wanted horizontal and vertical resolution (2 bytes each, big-endian, 0 taken as
// 1), then a run of segments (segment_list.h).
void FuzzResourceBlocks(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
