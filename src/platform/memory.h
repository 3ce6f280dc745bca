// Zero-filled heap blocks, fixed at their address for the whole of their life (Win32: LocalAlloc
// with LMEM_MOVEABLE | LMEM_ZEROINIT, locked at once; POSIX: calloc, handle and address the same).
#pragma once

#include <cstddef>

#include "base/status.h"

namespace densitor::platform {

using MemoryHandle = void*;
// InvalidArgument for 0 bytes, OutOfMemory when memory is short; handle and address are set only
// on success.
Status AllocZeroedBlock(std::size_t bytes, MemoryHandle& handle, void*& address);
// Gives a block back; nothing for nullptr.
void FreeBlock(MemoryHandle handle);

}  // namespace densitor::platform
