// One fuzz input run through the XMP packet reader and its patch; aborts on any broken promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

// The whole input is the packet.
void FuzzXmpXml(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
