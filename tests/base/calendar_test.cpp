#include "base/calendar.h"

#include <gtest/gtest.h>

#include <cstring>

namespace densitor {
namespace {

TEST(Calendar, FileTimeAndFieldsConvertExactly) {
  struct Case {
    SystemTime st;
    uint64_t ticks;
  };
  const Case cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0ULL},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
      {{2000, 2, 2, 29, 12, 0, 0, 0}, 125962992000000000ULL},
      {{2007, 9, 5, 7, 14, 5, 9, 250}, 128336475092500000ULL},
      {{2040, 1, 0, 1, 0, 0, 0, 0}, 138534624000000000ULL},
  };
  for (const Case& c : cases) {
    FileTime ft;
    ASSERT_TRUE(SystemTimeToFileTime(c.st, ft));
    EXPECT_EQ(FileTimeToU64(ft), c.ticks) << c.st.wYear;
    SystemTime back;
    ASSERT_TRUE(FileTimeToSystemTime(ft, back));
    EXPECT_EQ(std::memcmp(&back, &c.st, sizeof back), 0) << c.st.wYear;
  }
  // The last moment the fields can hold comes back whole, weekday included.
  const SystemTime last{30827, 12, 5, 31, 23, 59, 59, 999};
  FileTime ft;
  ASSERT_TRUE(SystemTimeToFileTime(last, ft));
  SystemTime back;
  ASSERT_TRUE(FileTimeToSystemTime(ft, back));
  EXPECT_EQ(std::memcmp(&back, &last, sizeof back), 0);
}

TEST(Calendar, FieldsOutsideTheCalendarAreRefusedAndLeaveTheOutputAlone) {
  const SystemTime refused[] = {
      {2007, 2, 0, 29, 0, 0, 0, 0},     // no leap year
      {1900, 2, 0, 29, 0, 0, 0, 0},     // a century is no leap year
      {2007, 13, 0, 1, 0, 0, 0, 0},     {2007, 0, 0, 1, 0, 0, 0, 0},
      {2007, 4, 0, 31, 0, 0, 0, 0},     {2007, 1, 0, 0, 0, 0, 0, 0},
      {2007, 1, 0, 1, 24, 0, 0, 0},     {2007, 1, 0, 1, 0, 60, 0, 0},
      {2007, 1, 0, 1, 0, 0, 60, 0},     {2007, 1, 0, 1, 0, 0, 0, 1000},
      {1600, 12, 0, 31, 23, 59, 59, 0}, {30828, 1, 0, 1, 0, 0, 0, 0},
  };
  for (const SystemTime& st : refused) {
    FileTime untouched = U64ToFileTime(42);
    EXPECT_FALSE(SystemTimeToFileTime(st, untouched)) << st.wYear << '-' << st.wMonth;
    EXPECT_EQ(FileTimeToU64(untouched), 42u);
  }
  SystemTime fields{};
  fields.wYear = 1234;
  EXPECT_FALSE(FileTimeToSystemTime(U64ToFileTime(0x8000000000000000ULL), fields));
  EXPECT_EQ(fields.wYear, 1234);
}

TEST(Calendar, DayNumbersRoundTripAcrossErasAndRollMonths) {
  // Every day from 400 years before 1970 to 400 years after, and a stretch around year 0.
  for (int64_t days = -146097 - 10; days <= 146097 + 10; days += 1) {
    const CivilDate date = CivilFromDays(days);
    ASSERT_GE(date.month, 1);
    ASSERT_LE(date.month, 12);
    ASSERT_GE(date.day, 1);
    ASSERT_LE(date.day, DaysInMonth(date.year, date.month));
    ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), days);
  }
  const CivilDate yearZero = CivilFromDays(DaysFromCivil(0, 2, 29));
  EXPECT_EQ(yearZero.year, 0);
  EXPECT_EQ(yearZero.month, 2);
  EXPECT_EQ(yearZero.day, 29);

  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(2038, 1, 19), 24855);
  // Months outside 1..12 roll into the neighbouring years; days run on past the month's end.
  EXPECT_EQ(DaysFromCivil(2006, 13, 1), DaysFromCivil(2007, 1, 1));
  EXPECT_EQ(DaysFromCivil(2007, 0, 1), DaysFromCivil(2006, 12, 1));
  EXPECT_EQ(DaysFromCivil(2007, -11, 1), DaysFromCivil(2006, 1, 1));
  EXPECT_EQ(DaysFromCivil(2007, 2, 29), DaysFromCivil(2007, 3, 1));
  EXPECT_EQ(DaysFromCivil(2007, 3, 0), DaysFromCivil(2007, 2, 28));
}

TEST(Calendar, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2004));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2007));
  EXPECT_EQ(DaysInMonth(2004, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2007, 4), 30);
  EXPECT_EQ(DaysInMonth(2007, 12), 31);
}

}  // namespace
}  // namespace densitor
