#include "datetime/date_calc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <random>
#include <string>

#include "datetime/date_time.h"
#include "date_values.h"

namespace densitor {
namespace {

using test::Date;
using test::Same;
using test::Show;

DateTimeValue Moment(int year, int month, int day, int hour, int minute, int second) {
  DateTimeValue v = Date(year, month, day);
  v.hour = static_cast<uint8_t>(hour);
  v.minute = static_cast<uint8_t>(minute);
  v.second = static_cast<uint8_t>(second);
  return v;
}

// ----- Parsing -----------------------------------------------------------------------------------

TEST(ParseDateTest, ReadsEveryForm) {
  struct Case {
    const char* text;
    int year;
    int month;
    int day;
  };
  const Case cases[] = {
      {"7.9.07", 2007, 9, 7},
      {"7.9.50", 2050, 9, 7},
      {"7.9.51", 1951, 9, 7},
      {"7.9.99", 1999, 9, 7},
      {"7.9.150", 150, 9, 7},
      {"07.09.2007", 2007, 9, 7},
      {"7.9.0", 2000, 9, 7},      // year 0 only when day or month is 0
      {"0.9.0", 0, 9, 0},
      {"0.0.0", 0, 0, 0},
      {"7.9.65535", 65535, 9, 7},
      {"7.9.65536", 2000, 9, 7},  // the year text taken as 16 bits is 0
      {"300.300.2000", 2000, 44, 44},  // numbers cut to 8 bits
      {"x.y.z", 0, 0, 0},
      {"070951", 1951, 9, 7},
      {"070950", 2050, 9, 7},
      {"311299", 1999, 12, 31},
      {"07092007", 2007, 9, 7},
      {"20070907", 2007, 9, 7},
      {"07091899", 709, 18, 99},  // the last four below 1900: yyyymmdd
      {"7/09/2007", 2007, 9, 7},
      {"07-09-2007", 2007, 9, 7},
      {"  7.9.2007\t", 2007, 9, 7},
      {"0000000007.09.2007", 2007, 9, 7},
      {"00000000007.09.2007", 2007, 9, 7},  // 19 characters
      {"                    1.2.2000", 2000, 2, 1},  // long only before trimming
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    DateTimeValue v = Moment(1, 2, 3, 4, 5, 6);
    EXPECT_TRUE(ParseDate(v, text)) << c.text;
    EXPECT_TRUE(Same(v, Moment(c.year, c.month, c.day, 4, 5, 6))) << c.text << ": " << Show(v);
  }
}

TEST(ParseDateTest, RefusesOtherTextsAndTrimsInPlace) {
  for (const char* input : {"", "   ", "7.9", "7.9.2007.1.", "1.2.3.4", "12345", "1234567",
                            "12345678901", "000000000007.09.2007", "12345678901234567890"}) {
    std::string text = input;
    DateTimeValue v = Moment(1, 2, 3, 4, 5, 6);
    EXPECT_FALSE(ParseDate(v, text)) << input;
    EXPECT_TRUE(Same(v, Moment(0, 0, 0, 4, 5, 6))) << input << ": " << Show(v);
  }
  std::string text = " \t07.09.2007  ";
  DateTimeValue v;
  EXPECT_TRUE(ParseDate(v, text));
  EXPECT_EQ(text, "07.09.2007");
}

TEST(ParseTimeTest, ReadsEveryForm) {
  struct Case {
    const char* text;
    int hour;
    int minute;
    int second;
  };
  const Case cases[] = {
      {"9:5:3", 9, 5, 3},     {"090503", 9, 5, 3},   {"09:05:03", 9, 5, 3},
      {"09.05.03", 9, 5, 3},  {"9.05.03", 9, 5, 3},  {" 14:05:09 ", 14, 5, 9},
      {"25:61:99", 25, 61, 99}, {"300:0:0", 44, 0, 0}, {"::", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    DateTimeValue v = Moment(2007, 9, 7, 1, 1, 1);
    EXPECT_TRUE(ParseTime(v, text)) << c.text;
    EXPECT_TRUE(Same(v, Moment(2007, 9, 7, c.hour, c.minute, c.second)))
        << c.text << ": " << Show(v);
  }
  for (const char* input : {"12:00", "", "1234", "123456789", "00000000000000012:00:00"}) {
    std::string text = input;
    DateTimeValue v = Moment(2007, 9, 7, 1, 1, 1);
    EXPECT_FALSE(ParseTime(v, text)) << input;
    EXPECT_TRUE(Same(v, Moment(2007, 9, 7, 0, 0, 0))) << input;
  }
}

TEST(ParseDateTimeTest, ReadsTheLibrarysOwnTexts) {
  const DateTimeValue expected = Moment(2007, 9, 7, 14, 5, 9);
  for (const char* text : {"07.09.2007  14:05:09", "20070907140509", "070907140509",
                           "07092007140509", "7.9.2007 14:05:09", "  07.09.2007 140509"}) {
    DateTimeValue v = Moment(1, 1, 1, 1, 1, 1);
    EXPECT_TRUE(ParseDateTime(v, text)) << text;
    EXPECT_TRUE(Same(v, expected)) << text << ": " << Show(v);
  }
  // Every text form of a value reads back to it.
  for (const DateTimeValue& v : {Moment(2007, 9, 7, 14, 5, 9), Moment(1999, 12, 31, 23, 59, 59),
                                 Moment(2050, 1, 1, 0, 0, 0), Moment(1951, 6, 30, 12, 0, 1)}) {
    for (const std::string& text : {DateTimeText(v), SortableStamp(v), DateTimeDigits(v),
                                    ShortDateTimeDigits(v)}) {
      DateTimeValue read;
      EXPECT_TRUE(ParseDateTime(read, text)) << text;
      EXPECT_TRUE(Same(read, v)) << text << ": " << Show(read);
    }
  }
}

TEST(ParseDateTimeTest, RefusesIncompleteAndOverlongTexts) {
  const std::string longest = "07.09.2007" + std::string(200, ' ') + "14:05:09";
  const std::string at103 = "07.09.2007" + std::string(85, ' ') + "14:05:09";
  ASSERT_EQ(at103.size(), 103u);
  DateTimeValue v;
  EXPECT_TRUE(ParseDateTime(v, at103));
  EXPECT_TRUE(Same(v, Moment(2007, 9, 7, 14, 5, 9)));

  const std::string at104 = "07.09.2007" + std::string(86, ' ') + "14:05:09";
  for (const std::string& text : {at104, longest, std::string("07.09.2007"),
                                  std::string("07.09.2007 12:00"), std::string("x 14:05:09"),
                                  std::string("   "), std::string(""), std::string("0709071405")}) {
    v = Moment(1, 1, 1, 1, 1, 1);
    EXPECT_FALSE(ParseDateTime(v, text)) << '"' << text << '"';
    EXPECT_TRUE(Same(v, DateTimeValue{})) << text;
  }
}

// ----- Calendar rules ----------------------------------------------------------------------------

TEST(CalendarTest, DaysInMonth) {
  struct Case {
    int year;
    int month;
    int days;
  };
  const Case cases[] = {
      {1900, 2, 28}, {2100, 2, 28}, {2000, 2, 29}, {2004, 2, 29}, {2007, 2, 28}, {0, 2, 29},
      {2007, 1, 31}, {2007, 4, 30}, {2007, 6, 30}, {2007, 9, 30}, {2007, 11, 30}, {2007, 12, 31},
      {2007, 0, 31}, {2007, 13, 31}, {2007, 255, 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaysInMonth(Date(c.year, c.month, 1)), c.days) << c.month << "/" << c.year;
  }
}

TEST(CalendarTest, Validity) {
  struct Case {
    DateTimeValue v;
    bool date;
    bool time;
  };
  const Case cases[] = {
      {Date(2007, 2, 29), false, true},
      {Date(2008, 2, 29), true, true},
      {Date(0, 0, 0), true, true},
      {Date(2007, 5, 0), false, true},
      {Date(2007, 4, 31), false, true},
      {Date(2007, 13, 1), false, true},
      {Date(2007, 0, 0), false, true},
      {Date(0, 1, 1), true, true},  // the year is not checked
      {Moment(2007, 9, 7, 23, 59, 59), true, true},
      {Moment(2007, 9, 7, 24, 0, 0), true, false},
      {Moment(2007, 9, 7, 0, 60, 0), true, false},
      {Moment(2007, 9, 7, 0, 0, 60), true, false},
      {Moment(2007, 9, 31, 0, 0, 60), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidDate(c.v), c.date) << Show(c.v);
    EXPECT_EQ(IsValidTime(c.v), c.time) << Show(c.v);
    EXPECT_EQ(IsValidDateTime(c.v), c.date && c.time) << Show(c.v);
  }
}

TEST(CalendarTest, DaysBetweenAndWeekday) {
  EXPECT_EQ(DaysBetween(Date(2007, 1, 30), Date(2007, 2, 2)), 3);
  EXPECT_EQ(DaysBetween(Date(2007, 2, 2), Date(2007, 1, 30)), -3);
  EXPECT_EQ(DaysBetween(Date(2047, 12, 31), Date(2048, 1, 1)), 1);
  EXPECT_EQ(DaysBetween(Date(2007, 9, 7), Date(2007, 9, 7)), 0);
  EXPECT_EQ(DaysBetween(Date(1900, 1, 1), Date(2000, 1, 1)), 36524);
  EXPECT_EQ(DaysBetween(Date(0, 1, 1), Date(65535, 12, 31)), 23936531);
  // Months outside 1..12: month 0 is the December before, months above 12 the December of the
  // year (the month walk never ends for these pairs).
  EXPECT_EQ(DaysBetween(Date(2007, 1, 1), Date(2008, 0, 1)), 334);
  EXPECT_EQ(DaysBetween(Date(2007, 1, 1), Date(2007, 13, 5)), 338);
  EXPECT_EQ(DaysBetween(Date(2007, 1, 1), Date(2007, 255, 5)), 338);

  EXPECT_EQ(Weekday(Date(2005, 9, 19)), 0);
  EXPECT_EQ(Weekday(Date(2007, 9, 9)), 6);
  EXPECT_EQ(Weekday(Date(2000, 1, 1)), 5);
  EXPECT_EQ(Weekday(Date(1900, 1, 1)), 0);
  EXPECT_EQ(Weekday(Date(2005, 9, 18)), 6);
}

TEST(CalendarTest, BrokenDownTimeTakesItsWeekdayFromWeekday) {
  // The same weekday, counted from Sunday, for any fields, months 0 and above 12 included.
  for (int year : {0, 1900, 2007, 65535}) {
    for (int month = 0; month <= 255; ++month) {
      for (int day = 0; day <= 255; ++day) {
        const DateTimeValue v = Date(year, month, day);
        std::tm tm;
        DateTimeValueToTm(tm, v);
        ASSERT_EQ(tm.tm_wday, (Weekday(v) + 1) % 7) << Show(v);
      }
    }
  }
}

// ----- Moving moments ----------------------------------------------------------------------------

TEST(AddTest, AddSeconds) {
  struct Case {
    DateTimeValue from;
    int32_t n;
    DateTimeValue to;
  };
  const Case cases[] = {
      {Moment(2007, 12, 31, 23, 59, 59), 1, Moment(2008, 1, 1, 0, 0, 0)},
      {Moment(2008, 3, 1, 0, 0, 0), -1, Moment(2008, 2, 29, 23, 59, 59)},
      {Moment(2007, 9, 7, 14, 5, 9), 86400, Moment(2007, 9, 8, 14, 5, 9)},
      {Moment(2007, 9, 7, 14, 5, 9), -86400 * 365, Moment(2006, 9, 7, 14, 5, 9)},
      {Moment(2007, 9, 7, 14, 5, 9), 3600 * 10, Moment(2007, 9, 8, 0, 5, 9)},
      {Moment(1970, 1, 1, 0, 0, 0), std::numeric_limits<int32_t>::max(),
       Moment(2038, 1, 19, 3, 14, 7)},
      {Moment(1970, 1, 1, 0, 0, 0), std::numeric_limits<int32_t>::min(),
       Moment(1901, 12, 13, 20, 45, 52)},
      // Out-of-range fields: n = 0 leaves them; a positive n carries them into range; a negative
      // n only borrows where a field drops below 0.
      {Moment(2000, 1, 1, 30, 75, 70), 0, Moment(2000, 1, 1, 30, 75, 70)},
      {Moment(2000, 1, 1, 30, 0, 0), 1, Moment(2000, 1, 2, 6, 0, 1)},
      {Moment(2000, 1, 1, 0, 0, 70), -5, Moment(2000, 1, 1, 0, 0, 65)},
      {Moment(2000, 1, 1, 0, 0, 0), -1, Moment(1999, 12, 31, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    DateTimeValue v = c.from;
    EXPECT_EQ(AddSeconds(v, c.n), 0) << Show(c.from) << " + " << c.n;
    EXPECT_TRUE(Same(v, c.to)) << Show(c.from) << " + " << c.n << " = " << Show(v);
  }
}

TEST(AddTest, MovesBeyondTheYearRangeAreRefused) {
  struct Case {
    DateTimeValue from;
    int32_t seconds;
  };
  const Case cases[] = {
      {Moment(65535, 12, 31, 23, 59, 59), 1},
      {Moment(0, 1, 1, 0, 0, 0), -1},
      {Moment(65500, 1, 1, 0, 0, 0), std::numeric_limits<int32_t>::max()},
      {Moment(30, 1, 1, 0, 0, 0), std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    DateTimeValue v = c.from;
    EXPECT_EQ(AddSeconds(v, c.seconds), -1) << Show(c.from);
    EXPECT_TRUE(Same(v, c.from));
  }
  DateTimeValue d = Date(65535, 12, 31);
  EXPECT_EQ(AddDays(d, 1), -1);
  EXPECT_TRUE(Same(d, Date(65535, 12, 31)));
  EXPECT_EQ(AddDays(d, 0), 0);
  d = Date(0, 1, 1);
  EXPECT_EQ(AddDays(d, -1), -1);
  EXPECT_EQ(AddDays(d, std::numeric_limits<int32_t>::max()), -1);
  EXPECT_TRUE(Same(d, Date(0, 1, 1)));
  d = Date(65535, 13, 1);  // month 13: the first step forward already leaves the year
  EXPECT_EQ(AddDays(d, 31), -1);
  EXPECT_EQ(AddDays(d, 30), 0);
  EXPECT_TRUE(Same(d, Date(65535, 13, 31)));
}

TEST(AddTest, SecondsBetweenCountsExactlyAtAnyDistance) {
  EXPECT_EQ(SecondsBetween(Moment(2007, 9, 7, 14, 5, 9), Moment(2007, 9, 7, 14, 5, 9)), 0);
  EXPECT_EQ(SecondsBetween(Moment(2007, 12, 31, 23, 59, 59), Moment(2008, 1, 1, 0, 0, 0)), 1);
  EXPECT_EQ(SecondsBetween(Moment(2008, 1, 1, 0, 0, 0), Moment(2007, 12, 31, 23, 59, 59)), -1);
  EXPECT_EQ(SecondsBetween(Moment(1900, 1, 1, 0, 0, 0), Moment(2000, 1, 1, 0, 0, 0)),
            3155673600LL);
  EXPECT_EQ(SecondsBetween(Moment(65535, 12, 31, 23, 59, 59), Moment(0, 1, 1, 0, 0, 0)),
            -(23936531LL * 86400 + 86399));

  // Adding n seconds and counting them back agree, over the whole 32-bit range.
  std::mt19937 random(20070907);
  std::uniform_int_distribution<int32_t> anyN(std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max());
  std::uniform_int_distribution<int> year(100, 9000);
  std::uniform_int_distribution<int> month(1, 12);
  std::uniform_int_distribution<int> hour(0, 23);
  std::uniform_int_distribution<int> sixty(0, 59);
  for (int i = 0; i < 20000; ++i) {
    DateTimeValue from = Moment(year(random), month(random), 1, hour(random), sixty(random),
                                sixty(random));
    from.day = static_cast<uint8_t>(1 + random() % DaysInMonth(from));
    const int32_t n = i % 2 ? anyN(random) : static_cast<int32_t>(anyN(random) % 200000);
    DateTimeValue to = from;
    ASSERT_EQ(AddSeconds(to, n), 0);
    ASSERT_TRUE(IsValidDateTime(to)) << Show(from) << " + " << n;
    ASSERT_EQ(SecondsBetween(from, to), n) << Show(from) << " + " << n;
  }
}

TEST(PauseTest, WaitsAtLeastTheGivenTime) {
  EXPECT_EQ(Pause(0), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Pause(30), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace densitor
