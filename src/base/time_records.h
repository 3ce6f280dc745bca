// Our own plain time records in the shape the library's interfaces use: a 100-nanosecond count
// since 1 January 1601 (FileTime) and its calendar fields (SystemTime). They carry no time zone;
// whether a value is UTC or local wall-clock time is the caller's to know.
#pragma once

#include <cstdint>

namespace densitor {

// 100-nanosecond intervals since 1 January 1601, in two 32-bit halves.
struct FileTime {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

struct SystemTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;      // 1..12
  uint16_t wDayOfWeek = 0;  // 0 = Sunday
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

constexpr uint64_t kTicksPerSecond = 10000000ULL;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

constexpr uint64_t FileTimeToU64(const FileTime& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
constexpr FileTime U64ToFileTime(uint64_t v) {
  FileTime ft;
  ft.dwLowDateTime = static_cast<uint32_t>(v);
  ft.dwHighDateTime = static_cast<uint32_t>(v >> 32);
  return ft;
}

}  // namespace densitor
