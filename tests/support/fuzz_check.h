// What the fuzz targets share: a check that, when a property does not hold, names its place and
// the input and aborts, so that libFuzzer keeps the input and a corpus replay fails with the
// reason. Header only: the libFuzzer programs link the library alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace densitor::test {

// The input under test, shown when a check fails; each target sets it first.
inline thread_local std::string_view currentFuzzInput;

inline void Require(bool property, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) {
  if (property) return;
  std::fprintf(stderr, "%s:%d: property broken for the input \"", file, line);
  for (const char c : currentFuzzInput.substr(0, 300)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
      std::fputc(byte, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", byte);
    }
  }
  std::fprintf(stderr, "\"%s\n", currentFuzzInput.size() > 300 ? " (cut)" : "");
  std::abort();
}

// The C run-time's decimal reading, the reference for the parsers that read numbers as atoi does:
// strtoll skips white space, takes a sign and the digits up to the first other byte (a NUL ends
// the C text, and is no digit either) and gives the nearest limit beyond 64 bits.
inline int64_t Atoi64(std::string_view text) {
  const std::string copy(text);
  return std::strtoll(copy.c_str(), nullptr, 10);
}

// Atoi64 held at the nearest limit of 32 bits.
inline int32_t Atoi32(std::string_view text) {
  const int64_t value = Atoi64(text);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace densitor::test
