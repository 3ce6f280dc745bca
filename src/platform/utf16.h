// The texts inside the program are UTF-8; a system that speaks UTF-16 (Win32) gets and gives its
// names through this one pair of conversions. Platform-free, so both directions are tested and
// fuzzed on every build machine.
//
// A Windows file name is any sequence of 16-bit units, unpaired surrogates included, so the 8-bit
// form is UTF-8 extended the one way that keeps every such name: an unpaired surrogate is written
// as the three bytes its value would take (ED A0..BF xx), a pair as the one 4-byte character it
// stands for. Every 16-bit text converts to 8 bits and back unchanged.
//
// Invalid 8-bit input is refused as a whole, never repaired: a stray or missing continuation
// byte, an overlong form, a value beyond U+10FFFF, or a pair of surrogates written as two 3-byte
// forms (whose proper form is one 4-byte character). A repaired text could name another file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace densitor::platform {

namespace utf16_detail {
// Decodes the character at text[at]: its value (a surrogate value for the 3-byte form of one) and
// its length in bytes. False when the bytes there are no valid character.
inline bool DecodeOne(std::string_view text, std::size_t at, uint32_t& code, std::size_t& length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead < 0x80) {
    code = lead;
    length = 1;
    return true;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    code = lead & 0x1F;
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    code = lead & 0x0F;
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    code = lead & 0x07;
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return false;
  }
  if (text.size() - at < length) return false;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char byte = static_cast<unsigned char>(text[at + k]);
    if ((byte & 0xC0) != 0x80) return false;
    if (k == 1 && (byte < low || byte > high)) return false;
    code = (code << 6) | (byte & 0x3F);
  }
  return true;
}

inline bool IsSurrogate(uint32_t code) { return code >= 0xD800 && code <= 0xDFFF; }
}  // namespace utf16_detail

// The 8-bit text as 16-bit units (Unit: char16_t, or wchar_t where it has 16 bits). False for
// invalid input; `wide` is then empty.
template <typename Unit>
bool Utf8ToUtf16(std::string_view text, std::basic_string<Unit>& wide) {
  static_assert(sizeof(Unit) == 2, "UTF-16 needs 16-bit units");
  wide.clear();
  wide.reserve(text.size());
  bool lastWasHighSurrogate = false;  // written alone in its 3-byte form
  for (std::size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    std::size_t length = 0;
    const bool valid = utf16_detail::DecodeOne(text, i, code, length);
    const bool surrogate = valid && utf16_detail::IsSurrogate(code);
    if (!valid || (surrogate && code >= 0xDC00 && lastWasHighSurrogate)) {
      wide.clear();
      return false;
    }
    i += length;
    lastWasHighSurrogate = surrogate && code < 0xDC00;
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<Unit>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<Unit>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<Unit>(code));
    }
  }
  return true;
}

// Appends the bytes of one code point (up to U+10FFFF; a surrogate value gets its 3-byte form).
inline void AppendUtf8(std::string& text, uint32_t code) {
  if (code < 0x80) {
    text.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (code >> 6)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (code >> 12)));
    text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (code >> 18)));
    text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The 16-bit units as an 8-bit text; never fails (an unpaired surrogate keeps its 3-byte form).
template <typename Unit>
std::string Utf16ToUtf8(std::basic_string_view<Unit> wide) {
  static_assert(sizeof(Unit) == 2, "UTF-16 needs 16-bit units");
  std::string text;
  text.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    uint32_t code = static_cast<uint16_t>(wide[i]);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size()) {
      const uint32_t next = static_cast<uint16_t>(wide[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(text, code);
  }
  return text;
}

template <typename Unit>
std::string Utf16ToUtf8(const std::basic_string<Unit>& wide) {
  return Utf16ToUtf8(std::basic_string_view<Unit>(wide));
}
template <typename Unit>
std::string Utf16ToUtf8(const Unit* wide) {
  return Utf16ToUtf8(std::basic_string_view<Unit>(wide));
}

// The text as strict UTF-8, for readers outside the program (a redirected report): every byte
// that is no part of a valid character, and every unpaired surrogate, becomes U+FFFD. Valid UTF-8
// comes back unchanged.
std::string ToStrictUtf8(std::string_view text);

// The text as a console window is handed it, one write per piece: its strict form (ToStrictUtf8)
// in 16-bit units, cut into pieces of at most maxUnits units (2 at the least, the room of a pair).
// A piece ends after the last line end within its reach, else after its last whole character,
// never between the two units of a pair. Nothing is left out: the pieces, joined, are the whole
// text.
template <typename Unit>
std::vector<std::basic_string<Unit>> ConsolePieces(std::string_view text, std::size_t maxUnits) {
  std::basic_string<Unit> wide;
  Utf8ToUtf16(ToStrictUtf8(text), wide);  // the strict form always converts
  if (maxUnits < 2) maxUnits = 2;
  std::vector<std::basic_string<Unit>> pieces;
  for (std::size_t at = 0; at < wide.size();) {
    std::size_t end = wide.size() - at > maxUnits ? at + maxUnits : wide.size();
    if (end < wide.size()) {
      const std::size_t lineEnd = wide.rfind(static_cast<Unit>('\n'), end - 1);
      if (lineEnd != std::basic_string<Unit>::npos && lineEnd >= at) {
        end = lineEnd + 1;
      } else if (static_cast<uint16_t>(wide[end - 1]) >= 0xD800 &&
                 static_cast<uint16_t>(wide[end - 1]) <= 0xDBFF) {
        --end;  // the strict form pairs every high surrogate: its partner comes next
      }
    }
    pieces.push_back(wide.substr(at, end - at));
    at = end;
  }
  return pieces;
}

}  // namespace densitor::platform
