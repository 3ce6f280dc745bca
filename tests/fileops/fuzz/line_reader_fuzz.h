// One fuzz input run through the line readers; aborts on any broken promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

// The first byte picks the maximum length (a few below 1 included); the rest is the file.
void FuzzLineReaders(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
