// Conversions between the library's DateTimeValue and the standard (time_t, struct tm) and
// Windows-shaped (SystemTime, FileTime) time representations, the current time, and the
// fixed-width texts of a value (among them the 14-digit stamp by which file lists sort by date).
//
// Every conversion takes the destination first and the source second and returns 0. A negative
// time_t means "no time" and gives all-zero results. The texts are returned as new strings owned
// by the caller. Local time follows the process's time zone as of its last tzset (the zone is read
// once at the first conversion); like the rest of the library, for one thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "base/time_records.h"
#include "datetime/date_time_value.h"

namespace densitor {

// ----- To struct tm ------------------------------------------------------------------------------
// t < 0: every field 0; otherwise the local broken-down time of t (tm_isdst included).
int TimeTToTm(std::tm& tm, std::time_t t);
// Field for field; tm_yday and tm_isdst are 0.
int SystemTimeToTm(std::tm& tm, const SystemTime& st);
// Calendar fields of the 100-ns count, no time-zone change.
int FileTimeToTm(std::tm& tm, const FileTime& ft);
// Field for field, tm_wday computed from the date; tm_yday and tm_isdst are 0.
int DateTimeValueToTm(std::tm& tm, const DateTimeValue& v);

// ----- To time_t ---------------------------------------------------------------------------------
// mktime on tm (read as local time, tm_isdst as given): tm is normalised in place; -1 when the
// moment cannot be represented.
int TmToTimeT(std::time_t& t, std::tm& tm);
// The calendar fields read as the local wall-clock reading; whether daylight saving time applies
// is decided for that date, so a summer value converts to its true moment.
int SystemTimeToTimeT(std::time_t& t, const SystemTime& st);
int FileTimeToTimeT(std::time_t& t, const FileTime& ft);
int DateTimeValueToTimeT(std::time_t& t, const DateTimeValue& v);

// ----- To SystemTime -----------------------------------------------------------------------------
int TmToSystemTime(SystemTime& st, const std::tm& tm);
int TimeTToSystemTime(SystemTime& st, std::time_t t);
int DateTimeValueToSystemTime(SystemTime& st, const DateTimeValue& v);

// ----- To FileTime -------------------------------------------------------------------------------
// Through SystemTime and the platform's SystemTimeToFileTime: the result counts to the local
// wall-clock reading. When the fields are no valid date (e.g. the all-zero tm of a negative
// time_t) ft is left as it was; the failure is not reported.
int TmToFileTime(FileTime& ft, const std::tm& tm);
int TimeTToFileTime(FileTime& ft, std::time_t t);
int DateTimeValueToFileTime(FileTime& ft, const DateTimeValue& v);

// ----- To DateTimeValue --------------------------------------------------------------------------
// v cleared; a null tm leaves it all zero; else each field cut to its width.
int TmToDateTimeValue(DateTimeValue& v, const std::tm* tm);
// The local time of t; all zero for a negative t or a moment the C library cannot break down.
int TimeTToDateTimeValue(DateTimeValue& v, std::time_t t);
int SystemTimeToDateTimeValue(DateTimeValue& v, const SystemTime& st);
int FileTimeToDateTimeValue(DateTimeValue& v, const FileTime& ft);

// ----- Current time ------------------------------------------------------------------------------
// The current local date and time; while Library().fixedDateMode is on, year 1980 and month 1
// replace the current ones (day and time stay).
int Now(DateTimeValue& v);
// Only the date part (year, month, day) of Now is written; the time fields are left alone.
int Today(DateTimeValue& d);
// Only the time part (hour, minute, second) of Now is written; the date fields are left alone.
int TimeOfDayNow(DateTimeValue& t);
// Whole hours from UTC to local time at this moment, truncated toward zero (+5:30 gives 5).
int32_t UtcOffsetHours();

// ----- Texts -------------------------------------------------------------------------------------
// Fields are printed as unsigned numbers; values outside the calendar ranges just print wider.
std::string DateText(const DateTimeValue& d);            // 07.09.2007; "__.__.____" when year 0
std::string TimeText(const DateTimeValue& t);            // 14:05:09
std::string DateTimeText(const DateTimeValue& v);        // 07.09.2007  14:05:09
std::string DateDigits(const DateTimeValue& d);          // 07092007
std::string ShortDateDigits(const DateTimeValue& d);     // 070907
std::string SortableDateDigits(const DateTimeValue& d);  // 20070907
std::string TimeDigits(const DateTimeValue& t);          // 140509
std::string DateTimeDigits(const DateTimeValue& v);      // 07092007140509
std::string ShortDateTimeDigits(const DateTimeValue& v); // 070907140509
// 14 characters for years 1000..9999; sorts as text in the order of the moments.
std::string SortableStamp(const DateTimeValue& v);       // 20070907140509

}  // namespace densitor
