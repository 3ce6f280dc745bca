// The MD5 digest of a run of bytes, as an extension packet's identifier is formed: its 16 bytes
// written as 32 hexadecimal digits in upper case.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace densitor::jpeg {

std::array<uint8_t, 16> Md5Digest(std::span<const uint8_t> bytes);

// The digest as 32 hexadecimal digits, upper case.
std::string Md5Hex(std::span<const uint8_t> bytes);

}  // namespace densitor::jpeg
