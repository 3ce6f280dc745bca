// Reading and writing 16- and 32-bit numbers in either byte order, as TIFF and JPEG data hold them.
#pragma once

#include <cstdint>

namespace densitor {

enum class ByteOrder { LittleEndian, BigEndian };

constexpr uint16_t Get16(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::LittleEndian ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                                          : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

constexpr uint32_t Get32(const uint8_t* p, ByteOrder order) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t byte = order == ByteOrder::LittleEndian ? p[3 - i] : p[i];
    value = (value << 8) | byte;
  }
  return value;
}

constexpr void Put16(uint8_t* p, ByteOrder order, uint16_t value) {
  const auto high = static_cast<uint8_t>(value >> 8);
  const auto low = static_cast<uint8_t>(value);
  p[0] = order == ByteOrder::LittleEndian ? low : high;
  p[1] = order == ByteOrder::LittleEndian ? high : low;
}

constexpr void Put32(uint8_t* p, ByteOrder order, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    const int shift = order == ByteOrder::LittleEndian ? 8 * i : 8 * (3 - i);
    p[i] = static_cast<uint8_t>(value >> shift);
  }
}

}  // namespace densitor
