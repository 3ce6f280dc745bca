#include "base/calendar.h"

namespace densitor {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }

constexpr int64_t kDays1601To1970 = 134774;
constexpr int64_t kSecondsPerDay = 86400;

}  // namespace

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int64_t month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return IsLeapYear(year) ? 29 : 28;
    default: return 31;
  }
}

// The era-of-400-years reckoning: the year is counted from March, so the leap day ends it.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  const int64_t yearShift = FloorDiv(month - 1, 12);
  year += yearShift;
  const int64_t m = month - 12 * yearShift;  // 1..12
  year -= m <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool SystemTimeToFileTime(const SystemTime& st, FileTime& ft) {
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
      st.wSecond > 59 || st.wMilliseconds > 999) {
    return false;
  }
  const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
  const uint64_t seconds = static_cast<uint64_t>(days) * kSecondsPerDay + st.wHour * 3600ULL +
                           st.wMinute * 60ULL + st.wSecond;
  ft = U64ToFileTime(seconds * kTicksPerSecond + st.wMilliseconds * 10000ULL);
  return true;
}

bool FileTimeToSystemTime(const FileTime& ft, SystemTime& st) {
  const uint64_t ticks = FileTimeToU64(ft);
  if (ticks >= 0x8000000000000000ULL) return false;
  const uint64_t seconds = ticks / kTicksPerSecond;
  const int64_t days = static_cast<int64_t>(seconds / kSecondsPerDay);
  const uint64_t secondOfDay = seconds % kSecondsPerDay;
  const CivilDate date = CivilFromDays(days - kDays1601To1970);
  st.wYear = static_cast<uint16_t>(date.year);
  st.wMonth = static_cast<uint16_t>(date.month);
  st.wDay = static_cast<uint16_t>(date.day);
  st.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1 January 1601 was a Monday
  st.wHour = static_cast<uint16_t>(secondOfDay / 3600);
  st.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  st.wSecond = static_cast<uint16_t>(secondOfDay % 60);
  st.wMilliseconds = static_cast<uint16_t>(ticks % kTicksPerSecond / 10000);
  return true;
}

}  // namespace densitor
