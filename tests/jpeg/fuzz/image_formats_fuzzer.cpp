// libFuzzer entry for the TIFF and PNG planners; see tests/jpeg/CMakeLists.txt.

#include <cstddef>
#include <cstdint>

#include "jpeg/fuzz/image_formats_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  densitor::test::FuzzImageFormats(data, size);
  return 0;
}
