// libFuzzer target for the header walk, the record decoders and the write plan, reading the input
// from memory. Built only with -DDENSITOR_BUILD_FUZZERS=ON and clang; scripts/fuzz.sh builds it,
// replays the corpus (tests/jpeg/fuzz/corpus and the samples) and fuzzes for a while.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "header_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = densitor::jpeg::HeaderFaults(std::span<const uint8_t>(data, size));
  if (!fault.empty()) {
    std::fprintf(stderr, "header fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
