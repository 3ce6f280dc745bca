// libFuzzer entry for the UTF-8/UTF-16 conversions; see tests/platform/CMakeLists.txt.

#include <cstddef>
#include <cstdint>

#include "platform/fuzz/utf16_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  densitor::test::FuzzUtf16Conversions(data, size);
  return 0;
}
