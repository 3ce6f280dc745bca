#include "numbers/memory_block.h"
#include "platform/memory.h"

#include <cstring>
#include <utility>

namespace densitor {

MemoryBlock::MemoryBlock(int32_t bytes) { Allocate(bytes); }

MemoryBlock::~MemoryBlock() { Release(); }

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : size_(std::exchange(other.size_, 0)),
      memoryHandle_(std::exchange(other.memoryHandle_, nullptr)),
      data_(std::exchange(other.data_, nullptr)) {}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
  if (this != &other) {
    Release();
    size_ = std::exchange(other.size_, 0);
    memoryHandle_ = std::exchange(other.memoryHandle_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

bool MemoryBlock::Allocate(int32_t bytes) {
  if (memoryHandle_ != nullptr || bytes < 1) return false;
  platform::MemoryHandle handle = nullptr;
  void* address = nullptr;
  if (platform::AllocZeroedBlock(static_cast<std::size_t>(bytes), handle, address) != Status::Ok) {
    return false;
  }
  memoryHandle_ = handle;
  data_ = address;
  size_ = bytes;
  ZeroAll();
  return true;
}

void MemoryBlock::ZeroAll() {
  if (data_ != nullptr) std::memset(data_, 0, static_cast<std::size_t>(size_));
}

void MemoryBlock::Release() {
  platform::FreeBlock(memoryHandle_);
  size_ = 0;
  memoryHandle_ = nullptr;
  data_ = nullptr;
}

}  // namespace densitor
