/*
 * Checks AddDays, DaysBetween and Weekday against a slow reference that steps through the calendar
 * one day or one month at a time. StepForward and StepBackward give the expected date for AddDays;
 * WalkDaysBetween adds up month lengths to give the expected count for DaysBetween and, counted
 * from a known Monday, for Weekday. The first two tests cover every day of a long stretch at
 * either end of the year range, the others draw random dates and dates with impossible fields.
 */
#include "datetime/date_calc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>

#include "datetime/date_time.h"
#include "date_values.h"

namespace densitor {
namespace {

using test::Date;
using test::Same;
using test::Show;

// ----- The constant-time arithmetic against the step-by-step walk --------------------------------

// The walk, written out step by step on wide fields, as the reference.
struct WalkDate {
  // Signed 64-bit fields let the walk run past year 65535 or below 0, so that a test can see that
  // a result no longer fits DateTimeValue.
  int64_t year;
  int64_t month;
  int64_t day;
};

// Months outside 1 to 12 count as 31 days, which fixes the expected result for impossible months.
// Year 0 is a leap year, as it divides by 400.
int64_t WalkDaysInMonth(int64_t year, int64_t month) {
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  if (month == 2) return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
  return 31;
}

void StepForward(WalkDate& d) {
  d.day += 1;
  if (d.day > WalkDaysInMonth(d.year, d.month)) {
    d.day = 1;
    d.month += 1;
    if (d.month > 12) {
      d.month = 1;
      d.year += 1;
    }
  }
}

// The length is looked up after the month and year have changed: 1 March 2000 goes to 29 February.
// A day past the month's end just counts down, 100 to 99, while StepForward would go to the 1st of
// the next month.
void StepBackward(WalkDate& d) {
  d.day -= 1;
  if (d.day <= 0) {
    d.month -= 1;
    if (d.month <= 0) {
      d.month = 12;
      d.year -= 1;
    }
    d.day = WalkDaysInMonth(d.year, d.month);
  }
}

WalkDate Walk(const DateTimeValue& v) { return {v.year, v.month, v.day}; }

DateTimeValue ToValue(const WalkDate& d) {
  return Date(static_cast<int>(d.year), static_cast<int>(d.month), static_cast<int>(d.day));
}

bool Earlier(const WalkDate& a, const WalkDate& b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}

// Days from a to b by the month-by-month walk; nothing where that walk never ends.
std::optional<int64_t> WalkDaysBetween(const DateTimeValue& a, const DateTimeValue& b) {
  const bool aEarlier = !Earlier(Walk(b), Walk(a));
  WalkDate s = aEarlier ? Walk(a) : Walk(b);
  const WalkDate e = aEarlier ? Walk(b) : Walk(a);
  int64_t count = 0;
  while (s.year != e.year || s.month != e.month) {
    if (s.year > e.year) return std::nullopt;  // passed e's month without meeting it
    // Days left in the month plus one to reach the 1st: 19 September gives 30 - 19 + 1 = 12. A day
    // past the month's end makes this zero or negative.
    count += WalkDaysInMonth(s.year, s.month) - s.day + 1;
    s.day = 1;
    s.month += 1;
    if (s.month > 12) {
      s.month = 1;
      s.year += 1;
    }
  }
  count += e.day - s.day;
  return aEarlier ? count : -count;
}

// Walks every day of a range from a start date, comparing each with the constant-time operations.
void CompareEveryDay(WalkDate start, int64_t days) {
  const DateTimeValue startValue = ToValue(start);
  const int startWeekday = Weekday(startValue);
  WalkDate cursor = start;
  for (int64_t k = 0; k <= days; ++k) {
    const DateTimeValue day = ToValue(cursor);
    DateTimeValue moved = startValue;
    ASSERT_EQ(AddDays(moved, static_cast<int32_t>(k)), 0);
    ASSERT_TRUE(Same(moved, day)) << Show(startValue) << " + " << k << " = " << Show(moved);
    moved = day;
    ASSERT_EQ(AddDays(moved, static_cast<int32_t>(-k)), 0);
    ASSERT_TRUE(Same(moved, startValue)) << Show(day) << " - " << k;
    ASSERT_EQ(DaysBetween(startValue, day), k) << Show(day);
    ASSERT_EQ(DaysBetween(day, startValue), -k) << Show(day);
    ASSERT_EQ(Weekday(day), (startWeekday + k) % 7) << Show(day);
    StepForward(cursor);
  }
}

// The count back to year 0 is negative and so may be its remainder in C++; adding 7 and taking the
// remainder again brings it into 0 to 6, where 0 is Monday.
TEST(WalkComparisonTest, EveryDayOfYears0To3000) {
  // The weekday of the start by the month walk from Monday 19 September 2005; CompareEveryDay
  // counts on from there.
  EXPECT_EQ((*WalkDaysBetween(Date(2005, 9, 19), Date(0, 1, 1)) % 7 + 7) % 7,
            Weekday(Date(0, 1, 1)));
  CompareEveryDay({0, 1, 1}, 1096092);  // to 31 December 3000
}

TEST(WalkComparisonTest, EveryDayOfTheLastYears) {
  const int64_t days = 365606;  // to 31 December 65535
  CompareEveryDay({64535, 1, 1}, days);
  WalkDate last{64535, 1, 1};
  for (int64_t k = 0; k < days; ++k) StepForward(last);
  EXPECT_TRUE(Same(ToValue(last), Date(65535, 12, 31)));
  // The far ends against the month walk.
  EXPECT_EQ(DaysBetween(Date(0, 1, 1), Date(64535, 1, 1)),
            *WalkDaysBetween(Date(0, 1, 1), Date(64535, 1, 1)));
}

TEST(WalkComparisonTest, DaysBetweenOfAnyFieldsMatchesTheMonthWalk) {
  std::mt19937 random(19092005);
  std::uniform_int_distribution<int> year(0, 65535);
  std::uniform_int_distribution<int> span(-300, 300);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> calendarMonth(1, 12);
  std::uniform_int_distribution<int> calendarDay(0, 32);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const int yearA = year(random);
    // At most 300 years lie between the two, which keeps a walk to about 3600 months; the clamp
    // stops the year from wrapping in the 16-bit field.
    const int yearB = std::clamp(yearA + span(random), 0, 65535);
    // Mostly calendar-like fields, a part of them anything an 8-bit field can hold.
    const bool wild = i % 4 == 0;
    const DateTimeValue a = Date(yearA, wild ? byte(random) : calendarMonth(random),
                                 wild ? byte(random) : calendarDay(random));
    const DateTimeValue b = Date(yearB, wild ? byte(random) : calendarMonth(random),
                                 wild ? byte(random) : calendarDay(random));
    const std::optional<int64_t> walked = WalkDaysBetween(a, b);
    if (!walked) continue;
    ++compared;
    ASSERT_EQ(DaysBetween(a, b), *walked) << Show(a) << " -> " << Show(b);
    // Weekday by its own definition: that count from 19 September 2005, by sevens into 0..6.
    if (i % 50 == 0) {
      std::optional<int64_t> fromAnchor = WalkDaysBetween(Date(2005, 9, 19), a);
      if (fromAnchor) {
        int64_t w = *fromAnchor;
        while (w < 0) w += 7;
        while (w > 6) w -= 7;
        ASSERT_EQ(Weekday(a), w) << Show(a);
      }
    }
  }
  // The 15000 pairs with calendar months always have an end to the walk, so passing this bound
  // takes at least one wild pair that was compared as well.
  EXPECT_GT(compared, 15000);
}

TEST(WalkComparisonTest, AddDaysFromDatesOutsideTheCalendar) {
  const int years[] = {0, 1, 2000, 2001, 65534, 65535};
  const int months[] = {0, 1, 2, 4, 12, 13, 200, 255};
  const int days[] = {0, 1, 28, 29, 30, 31, 32, 100, 255};
  const int32_t steps[] = {-9000, -400, -33, -32, -31, -2, -1, 0, 1, 2, 31, 32, 33, 400, 9000};
  for (int y : years) {
    for (int m : months) {
      for (int d : days) {
        for (int32_t n : steps) {
          WalkDate walked{y, m, d};
          for (int32_t k = 0; k < (n < 0 ? -n : n); ++k) {
            if (n > 0) {
              StepForward(walked);
            } else {
              StepBackward(walked);
            }
          }
          const DateTimeValue from = Date(y, m, d);
          DateTimeValue moved = from;
          const int result = AddDays(moved, n);
          // The range is tested before ToValue is used, since that would cut the year to 16 bits.
          // One day after 31 December 65535 gives -1 and leaves the date as it was.
          if (walked.year < 0 || walked.year > 65535) {
            ASSERT_EQ(result, -1) << Show(from) << " + " << n;
            ASSERT_TRUE(Same(moved, from));
          } else {
            ASSERT_EQ(result, 0) << Show(from) << " + " << n;
            ASSERT_TRUE(Same(moved, ToValue(walked)))
                << Show(from) << " + " << n << " = " << Show(moved) << " instead of "
                << Show(ToValue(walked));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace densitor
