// A read position over bytes held in memory, checked against their end. A read that would go past
// the end fails and the failure sticks: from then on every read yields 0 (or an empty span) and
// the position stays where it was, so parsing code reads on and checks ok() once where it matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_order.h"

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
    return b.empty() ? 0 : Get16(b.data(), order);
  }

  uint32_t U32(ByteOrder order) {
    const std::span<const uint8_t> b = Take(4);
    return b.empty() ? 0 : Get32(b.data(), order);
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

}  // namespace densitor::jpeg
