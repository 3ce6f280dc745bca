// libFuzzer entry for the command line readers; see tests/driver/CMakeLists.txt.

#include <cstddef>
#include <cstdint>

#include "driver/fuzz/command_line_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  densitor::test::FuzzCommandLine(data, size);
  return 0;
}
