// libFuzzer entry for the text parsers; see tests/text/CMakeLists.txt.

#include <cstddef>
#include <cstdint>

#include "text/fuzz/text_parse_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  densitor::test::FuzzTextParsers(data, size);
  return 0;
}
