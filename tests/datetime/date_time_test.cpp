/*
 * Converts known moments between DateTimeValue, tm, time_t, FileTime and SystemTime, and compares
 * the results and the printed texts with literal expected values. The fixture pins the process's
 * TZ first, because the time_t conversions go through local time and the expected hours hold only
 * in that zone. FileTime and SystemTime carry local clock readings here, so a time_t gains the
 * zone's offset on the way in and loses it on the way back. The zone and the library's fixed-date
 * flag are process-wide state, which the fixture resets after each test.
 */
#include "datetime/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/calendar.h"
#include "base/library_state.h"

namespace densitor {
namespace {

// Central European time with the daylight-saving rule written out, so no zone database is needed.
// July and January dates are used: summer and winter under every rule set.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// The C library keeps the zone it has parsed, so changing the variable alone is not enough: the
// tzset call makes the new rule count for later conversions.
void SetTimeZone(const char* zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone);
  _tzset();
#else
  setenv("TZ", zone, 1);
  tzset();
#endif
}

// Every test runs in a fixed zone and leaves the process's zone as it found it.
class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("TZ");
    // The text is copied because a later change of the environment may invalidate the pointer from
    // getenv. The flag keeps an unset TZ apart from one set to an empty text.
    hadZone_ = saved != nullptr;
    if (hadZone_) savedZone_ = saved;
    SetTimeZone(kCentralEurope);
  }
  void TearDown() override {
#ifdef _WIN32
    SetTimeZone(hadZone_ ? savedZone_.c_str() : "");
#else
    // On POSIX an unset TZ selects the system's default zone while an empty one may mean UTC, so a
    // variable that was missing has to be removed, not set empty.
    if (hadZone_) {
      setenv("TZ", savedZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
    Library().fixedDateMode = false;
  }
  bool hadZone_ = false;
  std::string savedZone_;
};

DateTimeValue Value(int year, int month, int day, int hour, int minute, int second) {
  DateTimeValue v;
  v.year = static_cast<uint16_t>(year);
  v.month = static_cast<uint8_t>(month);
  v.day = static_cast<uint8_t>(day);
  v.hour = static_cast<uint8_t>(hour);
  v.minute = static_cast<uint8_t>(minute);
  v.second = static_cast<uint8_t>(second);
  return v;
}

void ExpectValue(const DateTimeValue& v, int year, int month, int day, int hour, int minute,
                 int second) {
  EXPECT_EQ(v.year, year);
  EXPECT_EQ(v.month, month);
  EXPECT_EQ(v.day, day);
  EXPECT_EQ(v.hour, hour);
  EXPECT_EQ(v.minute, minute);
  EXPECT_EQ(v.second, second);
}

// 2007-09-07 12:05:09 UTC, which is 14:05:09 summer time in Central Europe.
constexpr std::time_t kSeptember2007 = 1189166709;
// 2007-07-07 10:00:00 UTC = 12:00 summer time; 2007-01-15 11:00:00 UTC = 12:00 winter time.
constexpr std::time_t kJulyNoon = 1183802400;
constexpr std::time_t kJanuaryNoon = 1168858800;

TEST_F(DateTimeTest, TextsOfTheExampleMoment) {
  const DateTimeValue v = Value(2007, 9, 7, 14, 5, 9);
  EXPECT_EQ(DateText(v), "07.09.2007");
  EXPECT_EQ(TimeText(v), "14:05:09");
  EXPECT_EQ(DateTimeText(v), "07.09.2007  14:05:09");
  EXPECT_EQ(DateDigits(v), "07092007");
  EXPECT_EQ(ShortDateDigits(v), "070907");
  EXPECT_EQ(SortableDateDigits(v), "20070907");
  EXPECT_EQ(TimeDigits(v), "140509");
  EXPECT_EQ(DateTimeDigits(v), "07092007140509");
  EXPECT_EQ(ShortDateTimeDigits(v), "070907140509");
  EXPECT_EQ(SortableStamp(v), "20070907140509");
}

TEST_F(DateTimeTest, TextsOfTheEmptyValueAndOfOddValues) {
  const DateTimeValue none;
  // The empty date prints as underscores in the dotted texts, while its time and the sortable
  // stamp print as zeros.
  EXPECT_EQ(DateText(none), "__.__.____");
  EXPECT_EQ(DateTimeText(none), "__.__.____  00:00:00");
  EXPECT_EQ(SortableStamp(none), "00000000000000");

  EXPECT_EQ(ShortDateDigits(Value(2000, 1, 1, 0, 0, 0)), "010100");
  EXPECT_EQ(ShortDateDigits(Value(1985, 3, 15, 0, 0, 0)), "150385");
  EXPECT_EQ(ShortDateDigits(Value(1999, 3, 15, 0, 0, 0)), "150399");

  // Out of the calendar's ranges: printed whole, nothing overflows.
  const DateTimeValue odd = Value(60000, 255, 200, 255, 255, 255);
  EXPECT_EQ(DateText(odd), "200.255.60000");
  EXPECT_EQ(SortableStamp(odd), "60000255200255255255");
  EXPECT_EQ(DateTimeText(odd), "200.255.60000  255:255:255");
}

TEST_F(DateTimeTest, SortableStampsSortLikeTheMoments) {
  const std::string lastOf1999 = SortableStamp(Value(1999, 12, 31, 23, 59, 59));
  const std::string firstOf2000 = SortableStamp(Value(2000, 1, 1, 0, 0, 0));
  EXPECT_EQ(lastOf1999, "19991231235959");
  EXPECT_LT(lastOf1999, firstOf2000);
  EXPECT_LT(SortableStamp(DateTimeValue{}), lastOf1999);
  // Comparing as text works because each field has a fixed width with leading zeros: 09 sorts
  // before 10, where a bare 9 would sort after it. A year of five digits breaks this.
  EXPECT_LT(SortableStamp(Value(2007, 9, 7, 9, 0, 0)), SortableStamp(Value(2007, 9, 7, 10, 0, 0)));
}

TEST_F(DateTimeTest, WeekdayOfTheBrokenDownTime) {
  struct Case {
    int year, month, day, weekday;
  };
  const Case cases[] = {
      {2007, 9, 9, 0},   // Sunday
      {2005, 9, 19, 1},  // Monday, the counting origin
      {2005, 9, 18, 0},  // the Sunday before it
      {2007, 9, 7, 5},   // Friday
      {2000, 2, 29, 2},  // Tuesday, leap day
      {1970, 1, 1, 4},   // Thursday
      {1601, 1, 1, 1},   // Monday
  };
  for (const Case& c : cases) {
    // The record starts uninitialised, so each field read below must have been written by the
    // conversion, the zeros included.
    std::tm tm;
    DateTimeValueToTm(tm, Value(c.year, c.month, c.day, 14, 5, 9));
    EXPECT_EQ(tm.tm_wday, c.weekday) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(tm.tm_year, c.year - 1900);
    EXPECT_EQ(tm.tm_mon, c.month - 1);
    EXPECT_EQ(tm.tm_mday, c.day);
    EXPECT_EQ(tm.tm_hour, 14);
    EXPECT_EQ(tm.tm_min, 5);
    EXPECT_EQ(tm.tm_sec, 9);
    // The day of the year is not computed: 9 September 2007 would be 251. The daylight flag is 0
    // for summer dates too, so mktime would take such a record as winter time.
    EXPECT_EQ(tm.tm_yday, 0);
    EXPECT_EQ(tm.tm_isdst, 0);
  }
}

TEST_F(DateTimeTest, NegativeTimeMeansNoTime) {
  DateTimeValue v = Value(2007, 9, 7, 14, 5, 9);
  TimeTToDateTimeValue(v, -1);
  ExpectValue(v, 0, 0, 0, 0, 0, 0);

  std::tm tm;
  tm.tm_year = 99;
  TimeTToTm(tm, -1);
  EXPECT_EQ(tm.tm_year, 0);
  EXPECT_EQ(tm.tm_mday, 0);
  EXPECT_EQ(tm.tm_isdst, 0);

  // The all-zero record is no valid date: the file time is left as it was.
  FileTime ft = U64ToFileTime(12345);
  TimeTToFileTime(ft, -1);
  EXPECT_EQ(FileTimeToU64(ft), 12345u);

  TmToDateTimeValue(v, nullptr);
  ExpectValue(v, 0, 0, 0, 0, 0, 0);
}

TEST_F(DateTimeTest, LocalTimeAcrossDaylightSaving) {
  DateTimeValue v;
  TimeTToDateTimeValue(v, kSeptember2007);
  ExpectValue(v, 2007, 9, 7, 14, 5, 9);
  TimeTToDateTimeValue(v, kJulyNoon);
  ExpectValue(v, 2007, 7, 7, 12, 0, 0);
  TimeTToDateTimeValue(v, kJanuaryNoon);
  ExpectValue(v, 2007, 1, 15, 12, 0, 0);

  std::tm tm;
  TimeTToTm(tm, kJulyNoon);
  EXPECT_GT(tm.tm_isdst, 0);
  EXPECT_EQ(tm.tm_hour, 12);
  TimeTToTm(tm, kJanuaryNoon);
  EXPECT_EQ(tm.tm_isdst, 0);
  EXPECT_EQ(tm.tm_hour, 12);
}

TEST_F(DateTimeTest, FileTimeCountsToTheLocalClockReadingIncludingTheDaylightHour) {
  for (std::time_t t : {kJulyNoon, kJanuaryNoon}) {
    FileTime ft;
    TimeTToFileTime(ft, t);
    SystemTime st;
    // FileTimeToSystemTime applies no zone, so hour 12 is what the file time itself holds. For
    // 10:00 UTC in July that means both the zone's hour and the daylight hour were added.
    ASSERT_TRUE(FileTimeToSystemTime(ft, st));
    EXPECT_EQ(st.wYear, 2007);
    EXPECT_EQ(st.wHour, 12) << "time_t " << t;
    EXPECT_EQ(st.wMinute, 0);
    EXPECT_EQ(st.wMilliseconds, 0);
  }
  SystemTime st;
  TimeTToSystemTime(st, kJulyNoon);
  EXPECT_EQ(st.wYear, 2007);
  EXPECT_EQ(st.wMonth, 7);
  EXPECT_EQ(st.wDay, 7);
  EXPECT_EQ(st.wDayOfWeek, 6);  // Saturday
  EXPECT_EQ(st.wHour, 12);
}

TEST_F(DateTimeTest, LocalReadingsConvertToTheirTrueMomentInSummerAndWinter) {
  std::time_t t = 0;
  // The value has no daylight flag, so the conversion has to find the offset from the date: 2
  // hours are taken off in July and 1 hour in January.
  DateTimeValueToTimeT(t, Value(2007, 7, 7, 12, 0, 0));
  EXPECT_EQ(t, kJulyNoon);
  DateTimeValueToTimeT(t, Value(2007, 1, 15, 12, 0, 0));
  EXPECT_EQ(t, kJanuaryNoon);

  SystemTime st;
  DateTimeValueToSystemTime(st, Value(2007, 7, 7, 12, 0, 0));
  SystemTimeToTimeT(t, st);
  EXPECT_EQ(t, kJulyNoon);

  FileTime ft;
  TimeTToFileTime(ft, kSeptember2007);
  FileTimeToTimeT(t, ft);
  EXPECT_EQ(t, kSeptember2007);

  // Round trip of a found file's time through the value.
  DateTimeValue v;
  TimeTToDateTimeValue(v, kSeptember2007);
  DateTimeValueToTimeT(t, v);
  EXPECT_EQ(t, kSeptember2007);
}

TEST_F(DateTimeTest, TmToTimeTNormalisesAndHonoursTheGivenDaylightFlag) {
  std::tm tm{};
  tm.tm_year = 107;
  tm.tm_mon = 0;
  tm.tm_mday = 32;  // 1 February
  tm.tm_hour = 12;
  tm.tm_isdst = 0;
  std::time_t t = 0;
  // The record is passed by reference and corrected in place: 32 January becomes 1 February, 17
  // days after 15 January. With the flag at 0, hour 12 is read as winter time, 11:00 UTC.
  TmToTimeT(t, tm);
  EXPECT_EQ(tm.tm_mon, 1);
  EXPECT_EQ(tm.tm_mday, 1);
  EXPECT_EQ(t, kJanuaryNoon + 17 * 86400);
}

TEST_F(DateTimeTest, WindowsRecordsConvertFieldForField) {
  SystemTime st;
  st.wYear = 2007;
  st.wMonth = 9;
  st.wDayOfWeek = 5;
  st.wDay = 7;
  st.wHour = 14;
  st.wMinute = 5;
  st.wSecond = 9;
  // Nonzero milliseconds show what the detour through tm loses, since tm stops at seconds; back
  // therefore has 0.
  st.wMilliseconds = 500;

  std::tm tm;
  SystemTimeToTm(tm, st);
  EXPECT_EQ(tm.tm_year, 107);
  EXPECT_EQ(tm.tm_mon, 8);
  EXPECT_EQ(tm.tm_mday, 7);
  EXPECT_EQ(tm.tm_wday, 5);
  EXPECT_EQ(tm.tm_hour, 14);
  EXPECT_EQ(tm.tm_yday, 0);
  EXPECT_EQ(tm.tm_isdst, 0);

  SystemTime back;
  TmToSystemTime(back, tm);
  EXPECT_EQ(back.wYear, 2007);
  EXPECT_EQ(back.wMonth, 9);
  EXPECT_EQ(back.wDay, 7);
  EXPECT_EQ(back.wDayOfWeek, 5);
  EXPECT_EQ(back.wSecond, 9);
  EXPECT_EQ(back.wMilliseconds, 0);

  DateTimeValue v;
  SystemTimeToDateTimeValue(v, st);
  ExpectValue(v, 2007, 9, 7, 14, 5, 9);

  // FileTime <-> value: the calendar fields, no time-zone change.
  FileTime ft;
  DateTimeValueToFileTime(ft, Value(2007, 9, 7, 14, 5, 9));
  SystemTime fromFile;
  ASSERT_TRUE(FileTimeToSystemTime(ft, fromFile));
  EXPECT_EQ(fromFile.wHour, 14);
  // A file time is one count of ticks with no weekday in it, so 5 is worked out from the day.
  EXPECT_EQ(fromFile.wDayOfWeek, 5);
  FileTimeToDateTimeValue(v, ft);
  ExpectValue(v, 2007, 9, 7, 14, 5, 9);
  FileTimeToTm(tm, ft);
  EXPECT_EQ(tm.tm_hour, 14);
  EXPECT_EQ(tm.tm_wday, 5);

  FileTime fromTm;
  TmToFileTime(fromTm, tm);
  EXPECT_EQ(FileTimeToU64(fromTm), FileTimeToU64(ft));
}

TEST_F(DateTimeTest, UtcOffsetTruncatesTowardZero) {
  // POSIX zone texts count westward, so IST-5:30 lies 5.5 hours ahead of UTC and NST3:30 lies 3.5
  // hours behind. Cutting toward zero gives 5 and -3; rounding down would give -4.
  SetTimeZone("IST-5:30");
  EXPECT_EQ(UtcOffsetHours(), 5);
  SetTimeZone("NST3:30");
  EXPECT_EQ(UtcOffsetHours(), -3);
  SetTimeZone("UTC0");
  EXPECT_EQ(UtcOffsetHours(), 0);
}

TEST_F(DateTimeTest, FixedDateModeReplacesYearAndMonthOnly) {
  std::time_t before = std::time(nullptr);
  DateTimeValue expectedBefore;
  TimeTToDateTimeValue(expectedBefore, before);

  Library().fixedDateMode = true;
  DateTimeValue v = Value(2222, 2, 2, 2, 2, 2);
  Now(v);
  EXPECT_EQ(v.year, 1980);
  EXPECT_EQ(v.month, 1);

  DateTimeValue expectedAfter;
  TimeTToDateTimeValue(expectedAfter, std::time(nullptr));
  // The clock may pass an hour or midnight between the readings, so the value may match the one
  // taken before Now or the one after.
  EXPECT_TRUE(v.day == expectedBefore.day || v.day == expectedAfter.day);
  EXPECT_TRUE(v.hour == expectedBefore.hour || v.hour == expectedAfter.hour);

  // Today and TimeOfDayNow write only their own part.
  DateTimeValue dateOnly = Value(1, 1, 1, 7, 8, 9);
  Today(dateOnly);
  EXPECT_EQ(dateOnly.year, 1980);
  EXPECT_EQ(dateOnly.hour, 7);
  EXPECT_EQ(dateOnly.second, 9);
  DateTimeValue timeOnly = Value(2001, 2, 3, 99, 99, 99);
  TimeOfDayNow(timeOnly);
  EXPECT_EQ(timeOnly.year, 2001);
  EXPECT_EQ(timeOnly.day, 3);
  EXPECT_LT(timeOnly.hour, 24);
  EXPECT_LT(timeOnly.minute, 60);

  // The flag is read at each call: the same v, holding 1980, gets the real year back.
  Library().fixedDateMode = false;
  Now(v);
  EXPECT_TRUE(v.year == expectedBefore.year || v.year == expectedAfter.year);
}

}  // namespace
}  // namespace densitor
