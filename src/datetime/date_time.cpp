#include "datetime/date_time.h"

#include <cstdio>
#include <cstring>

#include "base/calendar.h"
#include "base/library_state.h"
#include "datetime/date_calc.h"
#include "platform/times.h"

namespace densitor {

namespace {

int64_t SecondsOf(const DateTimeValue& v) {
  return DaysFromCivil(v.year, v.month, v.day) * 86400 + v.hour * 3600 + v.minute * 60 + v.second;
}

// snprintf into a buffer wide enough for any field values, as a string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, format, args...);
  if (length < 0) return std::string();
  return std::string(buffer, static_cast<size_t>(length) < sizeof buffer
                                 ? static_cast<size_t>(length)
                                 : sizeof buffer - 1);
}

unsigned U(unsigned value) { return value; }

}  // namespace

// ----- To struct tm ------------------------------------------------------------------------------

int TimeTToTm(std::tm& tm, std::time_t t) {
  tm = std::tm{};
  if (t < 0) return 0;
  if (!platform::LocalTime(t, tm)) tm = std::tm{};
  return 0;
}

int SystemTimeToTm(std::tm& tm, const SystemTime& st) {
  tm = std::tm{};
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  tm.tm_mday = st.wDay;
  tm.tm_wday = st.wDayOfWeek;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_year = st.wYear - 1900;
  return 0;
}

int FileTimeToTm(std::tm& tm, const FileTime& ft) {
  SystemTime st;
  FileTimeToSystemTime(ft, st);
  return SystemTimeToTm(tm, st);
}

int DateTimeValueToTm(std::tm& tm, const DateTimeValue& v) {
  tm = std::tm{};
  tm.tm_hour = v.hour;
  tm.tm_min = v.minute;
  tm.tm_sec = v.second;
  tm.tm_mday = v.day;
  // Weekday counts from Monday 0; struct tm from Sunday 0.
  tm.tm_wday = (Weekday(v) + 1) % 7;
  tm.tm_mon = v.month - 1;
  tm.tm_year = v.year - 1900;
  return 0;
}

// ----- To time_t ---------------------------------------------------------------------------------

int TmToTimeT(std::time_t& t, std::tm& tm) {
  t = std::mktime(&tm);
  return 0;
}

// The composite conversions hand mktime a reading whose daylight-saving state is unknown: with
// tm_isdst 0 a summer reading would be taken as standard time and come out an hour late.
int SystemTimeToTimeT(std::time_t& t, const SystemTime& st) {
  std::tm tm;
  SystemTimeToTm(tm, st);
  tm.tm_isdst = -1;
  return TmToTimeT(t, tm);
}

int FileTimeToTimeT(std::time_t& t, const FileTime& ft) {
  std::tm tm;
  FileTimeToTm(tm, ft);
  tm.tm_isdst = -1;
  return TmToTimeT(t, tm);
}

int DateTimeValueToTimeT(std::time_t& t, const DateTimeValue& v) {
  std::tm tm;
  DateTimeValueToTm(tm, v);
  tm.tm_isdst = -1;
  return TmToTimeT(t, tm);
}

// ----- To SystemTime -----------------------------------------------------------------------------

int TmToSystemTime(SystemTime& st, const std::tm& tm) {
  st = SystemTime{};
  st.wHour = static_cast<uint16_t>(tm.tm_hour);
  st.wMinute = static_cast<uint16_t>(tm.tm_min);
  st.wSecond = static_cast<uint16_t>(tm.tm_sec);
  st.wDay = static_cast<uint16_t>(tm.tm_mday);
  st.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  st.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  st.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  st.wMilliseconds = 0;
  return 0;
}

int TimeTToSystemTime(SystemTime& st, std::time_t t) {
  std::tm tm;
  TimeTToTm(tm, t);
  return TmToSystemTime(st, tm);
}

int DateTimeValueToSystemTime(SystemTime& st, const DateTimeValue& v) {
  std::tm tm;
  DateTimeValueToTm(tm, v);
  return TmToSystemTime(st, tm);
}

// ----- To FileTime -------------------------------------------------------------------------------

int TmToFileTime(FileTime& ft, const std::tm& tm) {
  SystemTime st;
  TmToSystemTime(st, tm);
  SystemTimeToFileTime(st, ft);
  return 0;
}

int TimeTToFileTime(FileTime& ft, std::time_t t) {
  SystemTime st;
  TimeTToSystemTime(st, t);
  SystemTimeToFileTime(st, ft);
  return 0;
}

int DateTimeValueToFileTime(FileTime& ft, const DateTimeValue& v) {
  SystemTime st;
  DateTimeValueToSystemTime(st, v);
  SystemTimeToFileTime(st, ft);
  return 0;
}

// ----- To DateTimeValue --------------------------------------------------------------------------

int TmToDateTimeValue(DateTimeValue& v, const std::tm* tm) {
  v = DateTimeValue{};
  if (tm == nullptr) return 0;
  v.year = static_cast<uint16_t>(tm->tm_year + 1900);
  v.month = static_cast<uint8_t>(tm->tm_mon + 1);
  v.day = static_cast<uint8_t>(tm->tm_mday);
  v.hour = static_cast<uint8_t>(tm->tm_hour);
  v.minute = static_cast<uint8_t>(tm->tm_min);
  v.second = static_cast<uint8_t>(tm->tm_sec);
  return 0;
}

int TimeTToDateTimeValue(DateTimeValue& v, std::time_t t) {
  std::tm local;
  if (t < 0 || !platform::LocalTime(t, local)) return TmToDateTimeValue(v, nullptr);
  return TmToDateTimeValue(v, &local);
}

int SystemTimeToDateTimeValue(DateTimeValue& v, const SystemTime& st) {
  std::tm tm;
  SystemTimeToTm(tm, st);
  return TmToDateTimeValue(v, &tm);
}

int FileTimeToDateTimeValue(DateTimeValue& v, const FileTime& ft) {
  std::tm tm;
  FileTimeToTm(tm, ft);
  return TmToDateTimeValue(v, &tm);
}

// ----- Current time ------------------------------------------------------------------------------

int Now(DateTimeValue& v) {
  std::time_t now = std::time(nullptr);
  std::tm local;
  TmToDateTimeValue(v, platform::LocalTime(now, local) ? &local : nullptr);
  if (Library().fixedDateMode) {
    v.year = 1980;
    v.month = 1;
  }
  return 0;
}

int Today(DateTimeValue& d) {
  DateTimeValue now;
  Now(now);
  d.year = now.year;
  d.month = now.month;
  d.day = now.day;
  return 0;
}

int TimeOfDayNow(DateTimeValue& t) {
  DateTimeValue now;
  Now(now);
  t.hour = now.hour;
  t.minute = now.minute;
  t.second = now.second;
  return 0;
}

int32_t UtcOffsetHours() {
  std::time_t now = std::time(nullptr);
  DateTimeValue utc;
  DateTimeValue local;
  std::tm broken;
  TmToDateTimeValue(utc, platform::UtcTime(now, broken) ? &broken : nullptr);
  TmToDateTimeValue(local, platform::LocalTime(now, broken) ? &broken : nullptr);
  return static_cast<int32_t>((SecondsOf(local) - SecondsOf(utc)) / 3600);
}

// ----- Texts -------------------------------------------------------------------------------------

std::string DateText(const DateTimeValue& d) {
  if (d.year == 0) return "__.__.____";
  return Format("%02u.%02u.%04u", U(d.day), U(d.month), U(d.year));
}

std::string TimeText(const DateTimeValue& t) {
  return Format("%02u:%02u:%02u", U(t.hour), U(t.minute), U(t.second));
}

std::string DateTimeText(const DateTimeValue& v) {
  std::string date = DateText(v);
  std::string time = TimeText(v);
  return Format("%10s  %8s", date.c_str(), time.c_str());
}

std::string DateDigits(const DateTimeValue& d) {
  return Format("%02u%02u%04u", U(d.day), U(d.month), U(d.year));
}

std::string ShortDateDigits(const DateTimeValue& d) {
  int twoDigitYear = d.year - 1900;
  if (twoDigitYear >= 100) twoDigitYear -= 100;
  return Format("%02u%02u%02d", U(d.day), U(d.month), twoDigitYear);
}

std::string SortableDateDigits(const DateTimeValue& d) {
  return Format("%04u%02u%02u", U(d.year), U(d.month), U(d.day));
}

std::string TimeDigits(const DateTimeValue& t) {
  return Format("%02u%02u%02u", U(t.hour), U(t.minute), U(t.second));
}

std::string DateTimeDigits(const DateTimeValue& v) { return DateDigits(v) + TimeDigits(v); }

std::string ShortDateTimeDigits(const DateTimeValue& v) {
  return ShortDateDigits(v) + TimeDigits(v);
}

std::string SortableStamp(const DateTimeValue& v) { return SortableDateDigits(v) + TimeDigits(v); }

}  // namespace densitor
