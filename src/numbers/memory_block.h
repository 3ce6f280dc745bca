// The owner of one zero-filled block of memory of a size fixed at allocation, taken from the
// platform's heap as a moveable block and locked for the whole of its life.
#pragma once

#include <cstdint>
#include <span>

#include "platform/memory.h"

namespace densitor {

class MemoryBlock {
 public:
  MemoryBlock() = default;
  // Allocate(bytes); its result is not kept (an empty block shows the failure).
  explicit MemoryBlock(int32_t bytes);
  ~MemoryBlock();

  // A block has exactly one owner: copying is forbidden, moving hands the block over and leaves
  // the source empty.
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;
  MemoryBlock(MemoryBlock&& other) noexcept;
  MemoryBlock& operator=(MemoryBlock&& other) noexcept;

  // A zero-filled block of `bytes` bytes. False when a block is already held (it stays), when
  // bytes is less than 1, or when the memory cannot be had or locked (the block stays empty).
  bool Allocate(int32_t bytes);
  // Sets every byte of the block to 0, when a block is held.
  void ZeroAll();
  // Gives the block back, when one is held; the fields are then empty.
  void Release();

  int32_t size() const { return size_; }
  platform::MemoryHandle memoryHandle() const { return memoryHandle_; }
  void* data() const { return data_; }
  // The block's bytes; empty when none is held.
  std::span<uint8_t> bytes() const {
    return {static_cast<uint8_t*>(data_), static_cast<std::size_t>(size_)};
  }

 private:
  int32_t size_ = 0;
  platform::MemoryHandle memoryHandle_ = nullptr;
  void* data_ = nullptr;
};

}  // namespace densitor
