// libFuzzer entry for the line readers; see tests/fileops/CMakeLists.txt for building and running.

#include <cstddef>
#include <cstdint>

#include "fileops/fuzz/line_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  densitor::test::FuzzLineReaders(data, size);
  return 0;
}
