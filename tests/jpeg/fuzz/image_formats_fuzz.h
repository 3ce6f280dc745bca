// One fuzz input run through the TIFF and PNG planners; aborts on any broken promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

// The input: the wanted horizontal and vertical resolution (2 bytes each, big-endian, taken into
// 48..2880), then the file. The same bytes go to the planner of their kind (a PNG signature: PNG,
// else TIFF).
void FuzzImageFormats(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
