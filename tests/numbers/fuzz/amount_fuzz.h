// One fuzz input run through Amount::FromText and the texts that read back; aborts on any broken
// promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

// The whole input is the text for Amount::FromText.
void FuzzAmountText(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
