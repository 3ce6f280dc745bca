// Win32 backend of the platform layer: zero-filled memory blocks.
// Only Win32 code belongs here.

#include "fileutil/platform/platform.h"

#include "fileutil/platform/win32/win32_internal.h"

namespace densitor {
namespace platform {

MemoryHandle AllocZeroedBlock(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  return LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, bytes);
}
void* LockBlock(MemoryHandle handle) {
  return handle != nullptr ? LocalLock(static_cast<HLOCAL>(handle)) : nullptr;
}
void UnlockBlock(MemoryHandle handle) {
  if (handle != nullptr) LocalUnlock(static_cast<HLOCAL>(handle));
}
void FreeBlock(MemoryHandle handle) {
  if (handle != nullptr) LocalFree(static_cast<HLOCAL>(handle));
}

}  // namespace platform
}  // namespace densitor
