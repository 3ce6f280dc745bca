// POSIX backend of the platform layer: zero-filled memory blocks.
// Only POSIX code belongs here.

#include "fileutil/platform/platform.h"

#include <cstdlib>

namespace densitor {
namespace platform {

MemoryHandle AllocZeroedBlock(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  return std::calloc(bytes, 1);
}
void* LockBlock(MemoryHandle handle) { return handle; }
void UnlockBlock(MemoryHandle) {}
void FreeBlock(MemoryHandle handle) { std::free(handle); }

}  // namespace platform
}  // namespace densitor
