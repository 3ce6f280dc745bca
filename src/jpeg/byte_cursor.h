// A read position over bytes held in memory, checked against their end. A read that would go past
// the end fails and the failure sticks: from then on every read yields 0 (or an empty span) and
// the position stays where it was, so parsing code reads on and checks ok() once where it matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "jpeg/jpeg_resolution.h"

namespace densitor::jpeg {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes, std::size_t position = 0)
      : bytes_(bytes), position_(position), ok_(position <= bytes.size()) {
    if (!ok_) position_ = bytes.size();
  }

  bool ok() const { return ok_; }
  std::size_t position() const { return position_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - position_; }

  // The next `count` bytes, or an empty span (and the failure) when fewer are left.
  std::span<const uint8_t> Take(std::size_t count) {
    if (!Has(count)) return {};
    const std::span<const uint8_t> taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
  }

  uint8_t U8() {
    const std::span<const uint8_t> b = Take(1);
    return b.empty() ? 0 : b[0];
  }

  uint16_t U16(ByteOrder order) {
    const std::span<const uint8_t> b = Take(2);
    if (b.empty()) return 0;
    return order == ByteOrder::LittleEndian ? static_cast<uint16_t>(b[0] | (b[1] << 8))
                                            : static_cast<uint16_t>((b[0] << 8) | b[1]);
  }

  uint32_t U32(ByteOrder order) {
    const std::span<const uint8_t> b = Take(4);
    if (b.empty()) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t byte = order == ByteOrder::LittleEndian ? b[3 - i] : b[i];
      value = (value << 8) | byte;
    }
    return value;
  }

  // True when the next `count` bytes start with `expected`; consumes them either way.
  bool Matches(std::span<const uint8_t> expected) {
    const std::span<const uint8_t> b = Take(expected.size());
    if (b.size() != expected.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (b[i] != expected[i]) return false;
    }
    return true;
  }

  void Skip(uint64_t count) {
    if (Has(count)) position_ += static_cast<std::size_t>(count);
  }

  // Moves to an absolute position; one beyond the end fails.
  void Seek(uint64_t position) {
    if (!ok_) return;
    if (position > bytes_.size()) {
      ok_ = false;
      return;
    }
    position_ = static_cast<std::size_t>(position);
  }

  // Whether `count` more bytes are there; fails the cursor when they are not.
  bool Has(uint64_t count) {
    if (ok_ && count > bytes_.size() - position_) ok_ = false;
    return ok_;
  }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t position_;
  bool ok_;
};

// Puts a value into `out` in the given byte order (out holds 2 or 4 bytes).
inline void PutU16(uint8_t* out, ByteOrder order, uint16_t value) {
  const uint8_t high = static_cast<uint8_t>(value >> 8);
  const uint8_t low = static_cast<uint8_t>(value);
  out[0] = order == ByteOrder::LittleEndian ? low : high;
  out[1] = order == ByteOrder::LittleEndian ? high : low;
}

inline void PutU32(uint8_t* out, ByteOrder order, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    const int shift = order == ByteOrder::LittleEndian ? 8 * i : 8 * (3 - i);
    out[i] = static_cast<uint8_t>(value >> shift);
  }
}

}  // namespace densitor::jpeg
