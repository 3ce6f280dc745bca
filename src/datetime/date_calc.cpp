#include "datetime/date_calc.h"

#include <algorithm>

#include "base/calendar.h"
#include "platform/times.h"
#include "text/field_text.h"
#include "text/leading_integer.h"

namespace densitor {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMaxYear = 65535;

// The running day number of a date part: linear in the day, so days beyond the month's length
// count on into the next months. A month 0 counts as the December of the year before, a month
// above 12 as the December of its year: what the month-by-month walk gives.
int64_t DayNumber(int64_t year, int64_t month, int64_t day) {
  if (month == 0) {
    year -= 1;
    month = 12;
  } else if (month > 12) {
    month = 12;
  }
  return DaysFromCivil(year, month, day);
}

int64_t DayNumber(const DateTimeValue& d) { return DayNumber(d.year, d.month, d.day); }

bool IsCalendarDate(int64_t year, int64_t month, int64_t day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

int64_t SecondsOfDay(const DateTimeValue& t) {
  return int64_t{t.hour} * 3600 + int64_t{t.minute} * 60 + t.second;
}

uint8_t Cut8(int32_t n) { return static_cast<uint8_t>(n); }
uint16_t Cut16(int64_t n) { return static_cast<uint16_t>(n); }

int32_t Number(std::string_view text, std::size_t pos, std::size_t count) {
  return LeadingInteger(text.substr(pos, count));
}

}  // namespace

bool ParseDate(DateTimeValue& date, std::string& text) {
  TrimBlanks(text);
  date.year = 0;
  date.month = 0;
  date.day = 0;
  if (text.size() > kMaxDateTextLength) return false;

  std::string_view t = text;
  if (std::count(t.begin(), t.end(), '.') == 2) {
    const std::size_t firstDot = t.find('.');
    const std::size_t secondDot = t.find('.', firstDot + 1);
    date.day = Cut8(LeadingInteger(t.substr(0, firstDot)));
    date.month = Cut8(LeadingInteger(t.substr(firstDot + 1, secondDot - firstDot - 1)));
    const uint16_t y = Cut16(LeadingInteger(t.substr(secondDot + 1)));
    if (y >= 100) {
      date.year = y;
    } else if (y > 50) {
      date.year = Cut16(y + 1900);
    } else if (y == 0 && (date.day == 0 || date.month == 0)) {
      date.year = 0;
    } else {
      date.year = Cut16(y + 2000);
    }
    return true;
  }

  std::string padded;
  if (t.size() == 9) {
    padded = "0" + text;
    t = padded;
  }
  switch (t.size()) {
    case 6: {
      date.day = Cut8(Number(t, 0, 2));
      date.month = Cut8(Number(t, 2, 2));
      const int32_t yy = Number(t, 4, 2);
      date.year = Cut16(int64_t{yy} + (yy > 50 ? 1900 : 2000));
      return true;
    }
    case 8: {
      const int32_t lastFour = Number(t, 4, 4);
      if (lastFour >= 1900) {
        date.day = Cut8(Number(t, 0, 2));
        date.month = Cut8(Number(t, 2, 2));
        date.year = Cut16(lastFour);
      } else {
        date.year = Cut16(Number(t, 0, 4));
        date.month = Cut8(Number(t, 4, 2));
        date.day = Cut8(Number(t, 6, 2));
      }
      return true;
    }
    case 10:
      date.day = Cut8(Number(t, 0, 2));
      date.month = Cut8(Number(t, 3, 2));
      date.year = Cut16(Number(t, 6, 4));
      return true;
    default:
      return false;
  }
}

bool ParseTime(DateTimeValue& time, std::string& text) {
  TrimBlanks(text);
  time.hour = 0;
  time.minute = 0;
  time.second = 0;
  if (text.size() > kMaxDateTextLength) return false;

  std::string_view t = text;
  if (std::count(t.begin(), t.end(), ':') == 2) {
    const std::size_t firstColon = t.find(':');
    const std::size_t secondColon = t.find(':', firstColon + 1);
    time.hour = Cut8(LeadingInteger(t.substr(0, firstColon)));
    time.minute = Cut8(LeadingInteger(t.substr(firstColon + 1, secondColon - firstColon - 1)));
    time.second = Cut8(LeadingInteger(t.substr(secondColon + 1)));
    return true;
  }

  std::string padded;
  if (t.size() == 7) {
    padded = "0" + text;
    t = padded;
  }
  switch (t.size()) {
    case 6:
      time.hour = Cut8(Number(t, 0, 2));
      time.minute = Cut8(Number(t, 2, 2));
      time.second = Cut8(Number(t, 4, 2));
      return true;
    case 8:
      time.hour = Cut8(Number(t, 0, 2));
      time.minute = Cut8(Number(t, 3, 2));
      time.second = Cut8(Number(t, 6, 2));
      return true;
    default:
      return false;
  }
}

bool ParseDateTime(DateTimeValue& value, std::string_view text) {
  value = DateTimeValue{};
  if (text.size() > kMaxDateTimeTextLength) return false;

  std::string dateText;
  std::string timeText;
  if (text.size() == 12) {
    dateText = text.substr(0, 6);
    timeText = text.substr(6);
  } else if (text.size() == 14) {
    dateText = text.substr(0, 8);
    timeText = text.substr(8);
  } else {
    const std::size_t firstNonBlank = text.find_first_not_of(' ');
    const std::size_t blank =
        firstNonBlank == std::string_view::npos ? firstNonBlank : text.find(' ', firstNonBlank);
    if (blank != std::string_view::npos) {
      dateText = text.substr(0, blank);
      timeText = text.substr(blank);
    }
  }
  if (!dateText.empty() && !timeText.empty() && ParseDate(value, dateText) &&
      ParseTime(value, timeText)) {
    return true;
  }
  value = DateTimeValue{};
  return false;
}

int32_t DaysBetween(const DateTimeValue& a, const DateTimeValue& b) {
  // Years 0 to 65535 are less than 24 million days apart: the difference fits 32 bits.
  return static_cast<int32_t>(DayNumber(b) - DayNumber(a));
}

int64_t SecondsBetween(const DateTimeValue& a, const DateTimeValue& b) {
  return int64_t{DaysBetween(a, b)} * kSecondsPerDay + SecondsOfDay(b) - SecondsOfDay(a);
}

int AddDays(DateTimeValue& date, int32_t n) {
  int64_t year = date.year;
  int64_t month = date.month;
  int64_t day = date.day;
  int64_t remaining = n < 0 ? -int64_t{n} : n;

  // From a date outside the calendar, step as the day-by-day walk does until the date is a
  // calendar date (at most one month change forward, a few hundred backward); from there on the
  // walk moves one calendar day per step, which the day number does at once.
  if (n > 0) {
    while (remaining > 0 && !IsCalendarDate(year, month, day)) {
      const int64_t length = DaysInMonth(year, month);
      if (day < length && month >= 1 && month <= 12) {
        day += 1;  // day 0 of a real month: the next step is day 1
        remaining -= 1;
      } else if (day < length) {
        const int64_t steps = std::min(remaining, length - day);
        day += steps;
        remaining -= steps;
      } else {
        day = 1;
        month += 1;
        if (month > 12) {
          month = 1;
          year += 1;
        }
        remaining -= 1;
      }
    }
  } else if (n < 0) {
    while (remaining > 0 && !IsCalendarDate(year, month, day)) {
      const int64_t length = DaysInMonth(year, month);
      if (month >= 1 && month <= 12 && day > length) {
        const int64_t steps = std::min(remaining, day - length);
        day -= steps;
        remaining -= steps;
      } else if (day > 1) {
        const int64_t steps = std::min(remaining, day - 1);
        day -= steps;
        remaining -= steps;
      } else {
        month -= 1;
        if (month <= 0) {
          month = 12;
          year -= 1;
        }
        day = DaysInMonth(year, month);
        remaining -= 1;
      }
    }
  }
  if (remaining > 0) {
    const CivilDate moved =
        CivilFromDays(DayNumber(year, month, day) + (n < 0 ? -remaining : remaining));
    year = moved.year;
    month = moved.month;
    day = moved.day;
  }
  if (year < 0 || year > kMaxYear) return -1;
  date.year = static_cast<uint16_t>(year);
  date.month = static_cast<uint8_t>(month);
  date.day = static_cast<uint8_t>(day);
  return 0;
}

int AddSeconds(DateTimeValue& value, int32_t n) {
  if (n == 0) return 0;
  const int64_t magnitude = n < 0 ? -int64_t{n} : n;
  int64_t days = magnitude / kSecondsPerDay;
  const int64_t hours = magnitude % kSecondsPerDay / 3600;
  const int64_t minutes = magnitude % 3600 / 60;
  const int64_t seconds = magnitude % 60;

  int64_t second = value.second;
  int64_t minute = value.minute;
  int64_t hour = value.hour;
  if (n > 0) {
    second += seconds;
    minute += second / 60;  // one minute for each 60 taken off while above 59
    second %= 60;
    minute += minutes;
    hour += minute / 60;
    minute %= 60;
    hour += hours;
    days += hour / 24;
    hour %= 24;
  } else {
    second -= seconds;
    if (second < 0) {
      second += 60;
      minute -= 1;
    }
    minute -= minutes;
    if (minute < 0) {
      minute += 60;
      hour -= 1;
    }
    hour -= hours;
    if (hour < 0) {
      hour += 24;
      days += 1;
    }
  }
  DateTimeValue moved = value;
  if (AddDays(moved, static_cast<int32_t>(n < 0 ? -days : days)) != 0) return -1;
  moved.hour = static_cast<uint8_t>(hour);
  moved.minute = static_cast<uint8_t>(minute);
  moved.second = static_cast<uint8_t>(second);
  value = moved;
  return 0;
}

int DaysInMonth(const DateTimeValue& date) { return DaysInMonth(date.year, date.month); }

int Weekday(const DateTimeValue& date) {
  const int64_t days = DayNumber(date) - DayNumber(2005, 9, 19);  // a Monday
  return static_cast<int>(((days % 7) + 7) % 7);
}

bool IsValidDate(const DateTimeValue& date) {
  if (date.year == 0 && date.month == 0 && date.day == 0) return true;
  return IsCalendarDate(date.year, date.month, date.day);
}

bool IsValidTime(const DateTimeValue& time) {
  return time.hour <= 23 && time.minute <= 59 && time.second <= 59;
}

bool IsValidDateTime(const DateTimeValue& value) {
  return IsValidDate(value) && IsValidTime(value);
}

int Pause(uint32_t milliseconds) {
  platform::SleepMilliseconds(milliseconds);
  return 0;
}

}  // namespace densitor
