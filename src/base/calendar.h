// The one calendar algorithm of the library: proleptic Gregorian day numbers, both ways, and the
// exact conversion between a FileTime count and its calendar fields. Pure arithmetic, no time
// zone, no system call.
#pragma once

#include <cstdint>

#include "base/time_records.h"

namespace densitor {

bool IsLeapYear(int64_t year);
// 30 for months 4, 6, 9 and 11; 28 or 29 for month 2; 31 for every other month number.
int DaysInMonth(int64_t year, int64_t month);

// Days since 1 January 1970 of a date. Linear in the day, so a day beyond the month's length counts
// on into the next months; months outside 1..12 roll into the neighbouring years.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);

struct CivilDate {
  int64_t year;
  int64_t month;  // 1..12
  int64_t day;    // 1..31
};
// The date of a day number since 1 January 1970 (the inverse of DaysFromCivil).
CivilDate CivilFromDays(int64_t days);

// Calendar fields to the 100-nanosecond count and back, one to one, without a change of time zone.
// False for fields that are no date and time of the years 1601 to 30827, or a count from 2^63 on;
// the output is then left alone.
bool SystemTimeToFileTime(const SystemTime& st, FileTime& ft);
bool FileTimeToSystemTime(const FileTime& ft, SystemTime& st);

}  // namespace densitor
