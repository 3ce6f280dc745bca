// libFuzzer entry for the XMP packet reader; see tests/jpeg/CMakeLists.txt.

#include <cstddef>
#include <cstdint>

#include "jpeg/fuzz/xmp_xml_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  densitor::test::FuzzXmpXml(data, size);
  return 0;
}
