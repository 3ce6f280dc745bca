// libFuzzer entry for Amount::FromText; see tests/numbers/CMakeLists.txt.

#include <cstddef>
#include <cstdint>

#include "numbers/fuzz/amount_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  densitor::test::FuzzAmountText(data, size);
  return 0;
}
