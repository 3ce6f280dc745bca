// libFuzzer entry for the date and time parsers; see tests/datetime/CMakeLists.txt.

#include <cstddef>
#include <cstdint>

#include "datetime/fuzz/date_parse_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  densitor::test::FuzzDateParsers(data, size);
  return 0;
}
