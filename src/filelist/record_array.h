// A growable array of fixed-size plain records held in one zero-filled heap block. The block is
// always exactly count x recordSize bytes: every change of size rebuilds it whole, so callers
// that add many records reserve them at once (Extend) and fill the slots with Put.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace densitor {

class RecordArray {
 public:
  RecordArray() = default;
  ~RecordArray() { Release(); }
  RecordArray(const RecordArray&) = delete;
  RecordArray& operator=(const RecordArray&) = delete;

  // A zero-filled block of n records of `size` bytes. False when a block exists already, n <= 0,
  // size == 0 or no memory is left.
  bool Allocate(int32_t n, uint32_t size);
  // The array becomes count + n records; the old ones keep their bytes at the front, the new ones
  // are zero. False for n <= 0, size == 0, a size other than the records' own while a block
  // exists, or no memory; the array is then unchanged.
  bool Extend(int32_t n, uint32_t size);
  // Frees the block; all fields zero.
  void Release();
  // Every byte of every record 0.
  void ZeroAll();
  void SetRecordSize(uint32_t size) { recordSize = size; }
  // Record i, or nullptr when there is no block or i is out of range.
  void* At(int32_t i) const;
  // Copies recordSize bytes from source into record i; false when i is out of range.
  bool Put(int32_t i, const void* source);
  // Inserts a copy of source before record i (i == count appends). size 0 means recordSize; an
  // empty array takes its record size from it. False when refused; the array is then unchanged.
  bool InsertAt(int32_t i, const void* source, uint32_t size = 0);
  bool Append(const void* source, uint32_t size = 0) { return InsertAt(count, source, size); }
  // Removes record i; removing the only record leaves the array without a block.
  bool RemoveAt(int32_t i);

  platform::MemoryHandle memoryHandle = nullptr;  // null exactly when there is no block
  int32_t count = 0;
  uint32_t recordSize = 0;
  void* data = nullptr;

 private:
  // Frees the old block and takes over a new one already filled.
  void Adopt(platform::MemoryHandle handle, void* address, int32_t newCount, uint32_t size);
};

}  // namespace densitor
