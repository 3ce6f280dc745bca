// One fuzz input run through the readers of numbers and fields in texts; aborts on any broken
// promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

// The whole input is the text for LeadingInteger, LeadingInteger64, ParseHex, ParseHexByte and
// DecodeChrCodes; its first byte is also the separator for GetField and CountFields and the
// place where the hexadecimal text is cut in two.
void FuzzTextParsers(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
