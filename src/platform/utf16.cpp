/*
 * Makes valid UTF-8 of any bytes, decoding from the front, copying good characters whole and
 * putting U+FFFD where decoding fails or yields a surrogate.
 */
#include "platform/utf16.h"

namespace densitor::platform {

std::string ToStrictUtf8(std::string_view text) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  std::string strict;
  strict.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    std::size_t length = 0;
    if (!utf16_detail::DecodeOne(text, i, code, length)) {
      strict += kReplacement;
      // Only one byte is passed over, so E2 82 41 gives two replacements and then "A".
      ++i;
    } else {
      if (utf16_detail::IsSurrogate(code)) {
        strict += kReplacement;
      } else {
        strict.append(text.substr(i, length));
      }
      i += length;
    }
  }
  return strict;
}

}  // namespace densitor::platform
