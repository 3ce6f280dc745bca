// libFuzzer target for the header walk and the IFD0 decoder: any input must be walked without
// reading or writing out of bounds, and what the index reports must lie inside the input.
// Built only with -DDENSITOR_BUILD_FUZZERS=ON and clang; run e.g.
//   build-fuzz/tests/jpeg/densitor_jpeg_header_fuzzer -max_total_time=60 corpus/
// (seed the corpus with the files in samples/). Uses the POSIX fmemopen, so Linux only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "jpeg/jpeg_header.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace densitor;
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  std::FILE* file = fmemopen(copy.data(), copy.size(), "rb");
  if (file == nullptr) return 0;
  std::setvbuf(file, nullptr, _IONBF, 0);
  for (jpeg::WalkScope scope : {jpeg::WalkScope::Metadata, jpeg::WalkScope::WholeHeader}) {
    std::rewind(file);
    const jpeg::HeaderIndex index = jpeg::WalkHeader(file, scope);
    int32_t x = 0;
    int32_t y = 0;
    if (jpeg::JfifDensity(index, x, y)) Check(x >= 60 && x <= 1999 && y >= 60 && y <= 1999);
    if (index.hasJfif && index.jfifUsable) Check(index.jfifOffset + 16 <= size);
    if (!index.hasExif) continue;
    Check(index.exifOffset + index.exif.size() <= size);
    const jpeg::ExifIfd0 ifd = jpeg::DecodeExifIfd0(index.exif);
    jpeg::ExifResolution(ifd, x, y);
    std::vector<uint8_t> patched;
    if (jpeg::PatchExifSegment(index.exif, ifd, 300, 300, patched)) {
      Check(patched.size() == index.exif.size());
      for (size_t i = 0; i < 10; ++i) Check(patched[i] == index.exif[i]);  // chain untouched
    }
  }
  std::fclose(file);
  return 0;
}
