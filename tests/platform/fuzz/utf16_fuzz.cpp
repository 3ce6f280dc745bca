#include "platform/fuzz/utf16_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/utf16.h"

namespace densitor::test {

namespace {
void Require(bool property, int line = __builtin_LINE()) {
  if (property) return;
  std::fprintf(stderr, "utf16_fuzz.cpp:%d: property broken\n", line);
  std::abort();
}

// A surrogate that is not half of a high-low pair.
bool HasLoneSurrogate(const std::u16string& wide) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return true;
    }
  }
  return false;
}
}  // namespace

void FuzzUtf16Conversions(const uint8_t* data, std::size_t size) {
  using namespace densitor::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Accepted 8-bit input has exactly one form: it comes back byte for byte.
  std::u16string wide;
  if (Utf8ToUtf16(text, wide)) {
    Require(Utf16ToUtf8(wide) == text);
  } else {
    Require(wide.empty());
  }

  // The strict form is always accepted, holds no lone surrogate, and leaves valid UTF-8 alone.
  const std::string strict = ToStrictUtf8(text);
  std::u16string strictWide;
  Require(Utf8ToUtf16(strict, strictWide));
  Require(!HasLoneSurrogate(strictWide));
  if (!wide.empty() && !HasLoneSurrogate(wide)) Require(strict == text);

  // The console's pieces: within their limit, never between the units of a pair, and joined
  // they are the whole strict form. The limit comes from the input, so small ones are tried too.
  const std::size_t limit = size == 0 ? 0 : data[0] % 17;
  std::u16string joined;
  for (const std::u16string& piece : ConsolePieces<char16_t>(text, limit)) {
    Require(!piece.empty() && piece.size() <= (limit < 2 ? 2 : limit));
    Require(!HasLoneSurrogate(piece));
    joined += piece;
  }
  Require(joined == strictWide);

  // Any 16-bit units (a name as Windows may hold it) survive the way through 8 bits.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  std::u16string back;
  Require(Utf8ToUtf16(Utf16ToUtf8(units), back));
  Require(back == units);
}

}  // namespace densitor::test
