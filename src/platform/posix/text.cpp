// POSIX backend of text.h. Only POSIX code belongs here.

#include "platform/text.h"

#include <cstdint>

namespace densitor {
namespace platform {

bool WideToNarrow(std::wstring_view wide, std::string& narrow) {
  narrow.clear();
  narrow.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    uint32_t code = static_cast<uint32_t>(wide[i]);
    if constexpr (sizeof(wchar_t) == 2) code &= 0xFFFF;
    // A surrogate pair stands for one code point, in 16-bit and (where it occurs) 32-bit texts.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size()) {
      uint32_t low = static_cast<uint32_t>(wide[i + 1]);
      if constexpr (sizeof(wchar_t) == 2) low &= 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (code < 0x80) {
      narrow.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      narrow.push_back(static_cast<char>(0xC0 | (code >> 6)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      narrow.push_back('?');  // a surrogate without its partner
    } else if (code < 0x10000) {
      narrow.push_back(static_cast<char>(0xE0 | (code >> 12)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code <= 0x10FFFF) {
      narrow.push_back(static_cast<char>(0xF0 | (code >> 18)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      narrow.push_back('?');
    }
  }
  return true;
}

}  // namespace platform
}  // namespace densitor
