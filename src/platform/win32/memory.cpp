// Win32 backend of memory.h. Only Win32 code belongs here.

#include "platform/memory.h"

#include "platform/win32/win32_internal.h"

namespace densitor::platform {

Status AllocZeroedBlock(std::size_t bytes, MemoryHandle& handle, void*& address) {
  if (bytes == 0) return Status::InvalidArgument;
  // A moveable block comes back as a handle, not an address, so it must be locked before use.
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, bytes);
  if (block == nullptr) return Status::OutOfMemory;
  void* locked = LocalLock(block);
  if (locked == nullptr) {
    LocalFree(block);
    return Status::OutOfMemory;
  }
  // Both outputs are set only on success, with the block still locked; the address stays usable
  // until FreeBlock takes the handle.
  handle = block;
  address = locked;
  return Status::Ok;
}

void FreeBlock(MemoryHandle handle) {
  if (handle == nullptr) return;
  LocalUnlock(static_cast<HLOCAL>(handle));
  LocalFree(static_cast<HLOCAL>(handle));
}

}  // namespace densitor::platform
