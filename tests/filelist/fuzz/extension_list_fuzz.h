// One fuzz input run through the readings of extension lists (the file list's comma-separated one
// and the listings' three-character groups); aborts on any broken promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

// The whole input is the extension list, read in both forms.
void FuzzExtensionList(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
