// libFuzzer entry for the extension list; see tests/filelist/CMakeLists.txt.

#include <cstddef>
#include <cstdint>

#include "filelist/fuzz/extension_list_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  densitor::test::FuzzExtensionList(data, size);
  return 0;
}
