// The properties the UTF-8/UTF-16 conversions and the console's pieces keep for any input,
// checked by the fuzz target and replayed by the unit tests. A broken property aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace densitor::test {

void FuzzUtf16Conversions(const uint8_t* data, std::size_t size);

}  // namespace densitor::test
