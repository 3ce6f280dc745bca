// One fuzz input run through the file list's reading of its extension filter; aborts on any
// broken promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

// The whole input is the comma-separated extension list.
void FuzzExtensionList(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
