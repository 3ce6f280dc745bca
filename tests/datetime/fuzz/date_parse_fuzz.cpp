// The date and time parsers over any bytes, against a small reading of their rules of our own:
// - the text is trimmed of blanks and tabs in place; a text longer than the copy they work on
//   (19 characters after trimming) is refused;
// - ParseDate reads d.m.y (exactly two dots), ddmmyy (6), ddmmyyyy or yyyymmdd (8, told apart by
//   the last four characters) or dd?mm?yyyy (10; 9 get a leading zero), numbers as atoi reads
//   them, cut to the field's width; ParseTime h:m:s, hhmmss or hh?mm?ss (8; 7 get a zero);
// - ParseDateTime splits 12 characters 6 + 6, 14 characters 8 + 6, others at the first blank
//   after a non-blank one, and answers true only when both halves read;
// - a refusal leaves the parts it was given at 0 and the others alone.
// The date and time texts of any value read back to it wherever their digits say it whole.
// What the parsers give (and the value the input's bytes make) also goes through the calendar
// checks and arithmetic, against the standard library's calendar: IsValidDate, Weekday,
// DaysBetween and AddDays.

#include "datetime/fuzz/date_parse_fuzz.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "datetime/date_calc.h"
#include "datetime/date_time.h"
#include "support/fuzz_check.h"

namespace densitor::test {

namespace {

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  bool operator==(const Date&) const = default;
};

struct Time {
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const Time&) const = default;
};

Date DateOf(const DateTimeValue& v) { return {v.year, v.month, v.day}; }
Time TimeOf(const DateTimeValue& v) { return {v.hour, v.minute, v.second}; }

bool SameValue(const DateTimeValue& a, const DateTimeValue& b) {
  return DateOf(a) == DateOf(b) && TimeOf(a) == TimeOf(b);
}

std::string Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

int Cut8(int64_t n) { return static_cast<uint8_t>(n); }
int Cut16(int64_t n) { return static_cast<uint16_t>(n); }

// atoi of `count` characters from `pos`.
int64_t Digits(std::string_view t, std::size_t pos, std::size_t count) {
  return Atoi32(t.substr(pos, count));
}

std::optional<Date> ReadDate(std::string_view input) {
  std::string t = Trimmed(input);
  if (t.size() > kMaxDateTextLength) return std::nullopt;
  if (std::count(t.begin(), t.end(), '.') == 2) {
    const std::size_t dot1 = t.find('.');
    const std::size_t dot2 = t.find('.', dot1 + 1);
    Date d;
    d.day = Cut8(Digits(t, 0, dot1));
    d.month = Cut8(Digits(t, dot1 + 1, dot2 - dot1 - 1));
    const int y = Cut16(Atoi32(std::string_view(t).substr(dot2 + 1)));
    if (y >= 100) {
      d.year = y;
    } else if (y >= 51) {
      d.year = y + 1900;
    } else if (y == 0 && (d.day == 0 || d.month == 0)) {
      d.year = 0;
    } else {
      d.year = y + 2000;
    }
    return d;
  }
  if (t.size() == 9) t = "0" + t;
  if (t.size() == 6) {
    const int64_t yy = Digits(t, 4, 2);
    return Date{Cut16(yy + (yy > 50 ? 1900 : 2000)), Cut8(Digits(t, 2, 2)), Cut8(Digits(t, 0, 2))};
  }
  if (t.size() == 8 && Digits(t, 4, 4) >= 1900) {
    return Date{Cut16(Digits(t, 4, 4)), Cut8(Digits(t, 2, 2)), Cut8(Digits(t, 0, 2))};
  }
  if (t.size() == 8) {
    return Date{Cut16(Digits(t, 0, 4)), Cut8(Digits(t, 4, 2)), Cut8(Digits(t, 6, 2))};
  }
  if (t.size() == 10) {
    return Date{Cut16(Digits(t, 6, 4)), Cut8(Digits(t, 3, 2)), Cut8(Digits(t, 0, 2))};
  }
  return std::nullopt;
}

std::optional<Time> ReadTime(std::string_view input) {
  std::string t = Trimmed(input);
  if (t.size() > kMaxDateTextLength) return std::nullopt;
  if (std::count(t.begin(), t.end(), ':') == 2) {
    const std::size_t colon1 = t.find(':');
    const std::size_t colon2 = t.find(':', colon1 + 1);
    return Time{Cut8(Digits(t, 0, colon1)), Cut8(Digits(t, colon1 + 1, colon2 - colon1 - 1)),
                Cut8(Atoi32(std::string_view(t).substr(colon2 + 1)))};
  }
  if (t.size() == 7) t = "0" + t;
  if (t.size() == 6) return Time{Cut8(Digits(t, 0, 2)), Cut8(Digits(t, 2, 2)), Cut8(Digits(t, 4, 2))};
  if (t.size() == 8) return Time{Cut8(Digits(t, 0, 2)), Cut8(Digits(t, 3, 2)), Cut8(Digits(t, 6, 2))};
  return std::nullopt;
}

std::optional<DateTimeValue> ReadDateTime(std::string_view text) {
  if (text.size() > kMaxDateTimeTextLength) return std::nullopt;
  std::string_view dateText;
  std::string_view timeText;
  if (text.size() == 12 || text.size() == 14) {
    dateText = text.substr(0, text.size() - 6);
    timeText = text.substr(text.size() - 6);
  } else {
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] == ' ' && text.find_first_not_of(' ') < i) {
        dateText = text.substr(0, i);
        timeText = text.substr(i);
        break;
      }
    }
  }
  if (dateText.empty() || timeText.empty()) return std::nullopt;
  const std::optional<Date> date = ReadDate(dateText);
  const std::optional<Time> time = ReadTime(timeText);
  if (!date || !time) return std::nullopt;
  DateTimeValue v;
  v.year = static_cast<uint16_t>(date->year);
  v.month = static_cast<uint8_t>(date->month);
  v.day = static_cast<uint8_t>(date->day);
  v.hour = static_cast<uint8_t>(time->hour);
  v.minute = static_cast<uint8_t>(time->minute);
  v.second = static_cast<uint8_t>(time->second);
  return v;
}

// A value whose every field differs from what a parser sets, so that a field it should not touch
// shows.
DateTimeValue Filled() {
  DateTimeValue v;
  v.year = 4321;
  v.month = 77;
  v.day = 66;
  v.hour = 55;
  v.minute = 44;
  v.second = 33;
  return v;
}

void CheckDate(std::string_view input) {
  std::string text(input);
  DateTimeValue v = Filled();
  const bool read = ParseDate(v, text);
  Require(text == Trimmed(input));
  Require(TimeOf(v) == TimeOf(Filled()));
  const std::optional<Date> expected = ReadDate(input);
  Require(read == expected.has_value());
  Require(DateOf(v) == (expected ? *expected : Date{}));
}

void CheckTime(std::string_view input) {
  std::string text(input);
  DateTimeValue v = Filled();
  const bool read = ParseTime(v, text);
  Require(text == Trimmed(input));
  Require(DateOf(v) == DateOf(Filled()));
  const std::optional<Time> expected = ReadTime(input);
  Require(read == expected.has_value());
  Require(TimeOf(v) == (expected ? *expected : Time{}));
}

void CheckDateTime(std::string_view input) {
  DateTimeValue v = Filled();
  const bool read = ParseDateTime(v, input);
  const std::optional<DateTimeValue> expected = ReadDateTime(input);
  Require(read == expected.has_value());
  Require(SameValue(v, expected ? *expected : DateTimeValue{}));
}

bool ParsesBackToDate(const std::string& text, const DateTimeValue& v) {
  std::string copy = text;
  DateTimeValue read = Filled();
  return ParseDate(read, copy) && DateOf(read) == DateOf(v);
}

bool ParsesBackToTime(const std::string& text, const DateTimeValue& v) {
  std::string copy = text;
  DateTimeValue read = Filled();
  return ParseTime(read, copy) && TimeOf(read) == TimeOf(v);
}

bool ParsesBack(const std::string& text, const DateTimeValue& v) {
  DateTimeValue read = Filled();
  return ParseDateTime(read, text) && SameValue(read, v);
}

// The texts of a value read back to it where their digits hold the value whole: DateText
// ("dd.mm.yyyy") for years from 100 and the empty date ("__.__.____"), TimeText ("hh:mm:ss")
// always, the digit stamps for calendar values in the years they are made for.
void CheckTextsReadBack(const DateTimeValue& v) {
  const bool emptyDate = v.year == 0 && v.month == 0 && v.day == 0;
  if (v.year >= 100 || emptyDate) {
    Require(ParsesBackToDate(DateText(v), v));
    Require(ParsesBack(DateTimeText(v), v));
  }
  Require(ParsesBackToTime(TimeText(v), v));
  if (v.hour <= 99 && v.minute <= 99 && v.second <= 99) {
    Require(ParsesBackToTime(TimeDigits(v), v));
  }
  if (!IsValidDateTime(v) || emptyDate) return;
  if (v.year >= 1000 && v.year <= 9999) {
    Require(ParsesBackToDate(SortableDateDigits(v), v));
    Require(ParsesBack(SortableStamp(v), v));
  }
  if (v.year >= 1900 && v.year <= 9999) {
    Require(ParsesBackToDate(DateDigits(v), v));
    Require(ParsesBack(DateTimeDigits(v), v));
  }
  if (v.year >= 1951 && v.year <= 2050) {
    Require(ParsesBackToDate(ShortDateDigits(v), v));
    Require(ParsesBack(ShortDateTimeDigits(v), v));
  }
}

// The standard library's date of a date part whose year it holds (up to 32767).
std::chrono::year_month_day Civil(const DateTimeValue& d) {
  return std::chrono::year_month_day{std::chrono::year{d.year}, std::chrono::month{d.month},
                                     std::chrono::day{d.day}};
}

// IsValidDate, Weekday, DaysBetween and AddDays of `a` (and of `a` and `b`) against the standard
// library's calendar. The year is not checked, so a valid date of any year counts; the calendar
// repeats every 400 years, which brings every year into the standard library's range.
void CheckCalendar(const DateTimeValue& a, const DateTimeValue& b, int32_t days) {
  const bool emptyDate = a.year == 0 && a.month == 0 && a.day == 0;
  DateTimeValue shifted = a;
  shifted.year = static_cast<uint16_t>(2000 + a.year % 400);
  const std::chrono::year_month_day civil = Civil(shifted);
  Require(IsValidDate(a) == (emptyDate || civil.ok()));
  if (!civil.ok()) return;
  const std::chrono::sys_days day{civil};
  Require(Weekday(a) == static_cast<int>(std::chrono::weekday{day}.iso_encoding()) - 1);

  if (a.year > 32767 || b.year > 32767 || !Civil(b).ok()) return;
  const std::chrono::sys_days from{Civil(a)};
  Require(DaysBetween(a, b) == (std::chrono::sys_days{Civil(b)} - from).count());
  DateTimeValue moved = a;
  const std::chrono::year_month_day target{from + std::chrono::days{days}};
  const int targetYear = static_cast<int>(target.year());
  if (targetYear < 0 || targetYear > 32767) return;
  Require(AddDays(moved, days) == 0);
  Require(moved.year == targetYear &&
          moved.month == static_cast<unsigned>(target.month()) &&
          moved.day == static_cast<unsigned>(target.day()));
  Require(TimeOf(moved) == TimeOf(a));
}

DateTimeValue ParsedOrEmpty(std::string_view input) {
  DateTimeValue v;
  ParseDateTime(v, input);
  return v;
}

}  // namespace

void FuzzDateParsers(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  currentFuzzInput = input;
  CheckDate(input);
  CheckTime(input);
  CheckDateTime(input);

  if (size >= 7) {
    DateTimeValue v;
    v.year = static_cast<uint16_t>(data[0] | data[1] << 8);
    v.month = data[2];
    v.day = data[3];
    v.hour = data[4];
    v.minute = data[5];
    v.second = data[6];
    CheckTextsReadBack(v);
    const int32_t days = static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16) - (1 << 23);
    CheckCalendar(v, ParsedOrEmpty(input), days);
    // Mostly calendar values, too: the digit stamps are made for them.
    v.year = static_cast<uint16_t>(1000 + v.year % 9000);
    v.month = static_cast<uint8_t>(1 + v.month % 12);
    v.day = static_cast<uint8_t>(1 + v.day % 31);
    v.hour %= 24;
    v.minute %= 60;
    v.second %= 60;
    CheckTextsReadBack(v);
    CheckCalendar(v, ParsedOrEmpty(input), days);
    CheckCalendar(ParsedOrEmpty(input), v, days / 64);
  }
}

}  // namespace densitor::test
