// One fuzz input run through the date and time parsers; aborts on any broken promise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

// The whole input is the text for ParseDate, ParseTime and ParseDateTime; its first seven bytes
// also make a value whose texts must read back.
void FuzzDateParsers(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
