#include "filelist/record_array.h"
#include "platform/memory.h"

#include <cstring>
#include <limits>

namespace densitor {

namespace {

// Bytes of n records, or 0 when that does not fit the address space.
std::size_t BlockBytes(int64_t n, uint32_t size) {
  if (n <= 0 || size == 0) return 0;
  const uint64_t bytes = static_cast<uint64_t>(n) * size;
  if (bytes / size != static_cast<uint64_t>(n) || bytes > std::numeric_limits<std::size_t>::max()) {
    return 0;
  }
  return static_cast<std::size_t>(bytes);
}

// A new zero-filled block with its address; false when none can be had.
bool NewBlock(int64_t n, uint32_t size, platform::MemoryHandle& handle, unsigned char*& address) {
  if (n > std::numeric_limits<int32_t>::max()) return false;
  const std::size_t bytes = BlockBytes(n, size);
  if (bytes == 0) return false;
  void* block = nullptr;
  if (platform::AllocZeroedBlock(bytes, handle, block) != Status::Ok) return false;
  address = static_cast<unsigned char*>(block);
  return true;
}

}  // namespace

// The operations that change the size build the new block completely before they give up the old
// one, so a failed allocation leaves the array as it was.

bool RecordArray::Allocate(int32_t n, uint32_t size) {
  if (memoryHandle != nullptr || n <= 0 || size == 0) return false;
  platform::MemoryHandle handle = nullptr;
  unsigned char* address = nullptr;
  if (!NewBlock(n, size, handle, address)) return false;
  memoryHandle = handle;
  data = address;
  recordSize = size;
  count = n;
  return true;
}

bool RecordArray::Extend(int32_t n, uint32_t size) {
  if (n <= 0 || size == 0) return false;
  if (memoryHandle == nullptr) return Allocate(n, size);
  // The old records are copied with their own size; another size would misread them.
  if (size != recordSize) return false;
  platform::MemoryHandle handle = nullptr;
  unsigned char* address = nullptr;
  if (!NewBlock(int64_t{count} + n, size, handle, address)) return false;
  std::memcpy(address, data, BlockBytes(count, recordSize));
  Adopt(handle, address, count + n, size);
  return true;
}

void RecordArray::Adopt(platform::MemoryHandle handle, void* address, int32_t newCount,
                        uint32_t size) {
  Release();
  memoryHandle = handle;
  data = address;
  recordSize = size;
  count = newCount;
}

void RecordArray::Release() {
  platform::FreeBlock(memoryHandle);
  memoryHandle = nullptr;
  data = nullptr;
  count = 0;
  recordSize = 0;
}

void RecordArray::ZeroAll() {
  if (memoryHandle != nullptr) std::memset(data, 0, BlockBytes(count, recordSize));
}

void* RecordArray::At(int32_t i) const {
  if (memoryHandle == nullptr || i < 0 || i >= count) return nullptr;
  return static_cast<unsigned char*>(data) + static_cast<std::size_t>(i) * recordSize;
}

bool RecordArray::Put(int32_t i, const void* source) {
  void* target = At(i);
  if (target == nullptr || source == nullptr) return false;
  std::memmove(target, source, recordSize);
  return true;
}

bool RecordArray::InsertAt(int32_t i, const void* source, uint32_t size) {
  if (source == nullptr) return false;
  if (size == 0) size = recordSize;
  if (count == 0 && i == 0 && size > 0) {
    if (!Allocate(1, size)) return false;
    Put(0, source);
    return true;
  }
  if (memoryHandle == nullptr || i < 0 || i > count) return false;

  // The source may lie inside this array: keep a copy before the block is replaced.
  unsigned char* oldData = static_cast<unsigned char*>(data);
  const std::size_t bytes = recordSize;
  platform::MemoryHandle handle = nullptr;
  unsigned char* address = nullptr;
  if (!NewBlock(int64_t{count} + 1, recordSize, handle, address)) return false;
  const std::size_t before = static_cast<std::size_t>(i) * bytes;
  const std::size_t after = static_cast<std::size_t>(count - i) * bytes;
  std::memcpy(address, oldData, before);
  std::memcpy(address + before, source, bytes);
  std::memcpy(address + before + bytes, oldData + before, after);
  Adopt(handle, address, count + 1, recordSize);
  return true;
}

bool RecordArray::RemoveAt(int32_t i) {
  if (memoryHandle == nullptr || i < 0 || i >= count) return false;
  if (count == 1) {
    const uint32_t size = recordSize;
    Release();
    recordSize = size;  // the array stays ready for records of its size
    return true;
  }
  unsigned char* oldData = static_cast<unsigned char*>(data);
  const std::size_t bytes = recordSize;
  platform::MemoryHandle handle = nullptr;
  unsigned char* address = nullptr;
  if (!NewBlock(count - 1, recordSize, handle, address)) return false;
  const std::size_t before = static_cast<std::size_t>(i) * bytes;
  const std::size_t after = static_cast<std::size_t>(count - i - 1) * bytes;
  std::memcpy(address, oldData, before);
  std::memcpy(address + before, oldData + before + bytes, after);
  Adopt(handle, address, count - 1, recordSize);
  return true;
}

}  // namespace densitor
