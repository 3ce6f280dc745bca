// libFuzzer entry for the joining of extension packets; see tests/jpeg/CMakeLists.txt.

#include <cstddef>
#include <cstdint>

#include "jpeg/fuzz/extended_xmp_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  densitor::test::FuzzExtendedXmp(data, size);
  return 0;
}
