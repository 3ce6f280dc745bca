// libFuzzer entry for the resource block reader; see tests/jpeg/CMakeLists.txt.

#include <cstddef>
#include <cstdint>

#include "jpeg/fuzz/resource_blocks_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  densitor::test::FuzzResourceBlocks(data, size);
  return 0;
}
