// ASCII case: only the letters a to z and A to Z change; every other byte, the umlauts of the code
// page included, stays as it is.
#pragma once

#include <string>

namespace densitor {

constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline void UpperAsciiInPlace(std::string& text) {
  for (char& c : text) c = UpperAscii(c);
}
inline std::string LowerAsciiCopy(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

}  // namespace densitor
