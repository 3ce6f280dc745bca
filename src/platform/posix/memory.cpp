// POSIX backend of memory.h. Only POSIX code belongs here.

#include "platform/memory.h"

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
