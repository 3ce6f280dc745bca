// POSIX backend of the platform layer: zero-filled memory blocks.
// Only POSIX code belongs here.

#include "platform/platform.h"

#include <cstdlib>

namespace densitor::platform {

// The heap's blocks never move: the block's address is its handle.
Status AllocZeroedBlock(std::size_t bytes, MemoryHandle& handle, void*& address) {
  if (bytes == 0) return Status::InvalidArgument;
  void* block = std::calloc(bytes, 1);
  if (block == nullptr) return Status::OutOfMemory;
  handle = block;
  address = block;
  return Status::Ok;
}

void FreeBlock(MemoryHandle handle) { std::free(handle); }

}  // namespace densitor::platform
