// One fuzz input run through the joining of an extension packet from its pieces and the reading
// of the joined packet; aborts on any broken promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

// The input: a run of segments (segment_list.h); the extension looked for is the one named by the
// first extension segment.
void FuzzExtendedXmp(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
