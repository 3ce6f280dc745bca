// Reading dates and times from the texts people and the library write them in, checking them, and
// calendar arithmetic on DateTimeValue: days and seconds between moments, moving a moment by days
// or seconds, month lengths and weekdays (Gregorian calendar, also before 1582).
//
// The operations on a "date part" read or write only year, month and day; those on a "time part"
// only hour, minute and second. Numbers inside texts are read as atoi reads them (an optional sign
// and the leading digits, 0 without digits; beyond 32 bits the nearest limit) and stored cut to
// the field's width: 16 bits for the year, 8 bits for the others.
//
// Values outside the calendar's ranges are computed with the same rules as valid ones and give the
// results a walk one day (or one month) at a time gives, though the work takes constant time:
// - a day beyond the month's length counts on into the next months, day 0 is the last day of the
//   month before (DaysBetween, Weekday);
// - in DaysBetween and Weekday a month 0 counts as the December of the year before and a month
//   above 12 as the December of its year (the walk month by month gives exactly that where it comes
//   to an end; for the other such dates it would never end);
// - AddDays steps from an invalid date as the walk does: forward, a day past the month's length
//   becomes day 1 of the next month (after month 12 or above comes month 1 of the next year);
//   backward, a day that drops to 0 or below goes to the last day of the month before (a month
//   that drops to 0 or below becomes month 12 of the year before).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "datetime/date_time_value.h"

namespace densitor {

// Texts longer than these (after trimming, for ParseDate and ParseTime) are refused: the parser
// returns false and the parts stay 0.
constexpr std::size_t kMaxDateTextLength = 19;
constexpr std::size_t kMaxDateTimeTextLength = 103;

// Trims blanks and tabs off the caller's text (in place), clears the date part and reads the first
// form that fits:
//   d.m.y       exactly two dots anywhere; y from 100 up is the year, 51..99 get 1900 added, up to
//               50 get 2000 added (y 0 stays 0 when day or month is 0: 0.0.0 is the empty date)
//   ddmmyy      6 characters; yy above 50 gets 1900 added, else 2000
//   ddmmyyyy    8 characters whose last four read as 1900 or more
//   yyyymmdd    8 characters whose last four read as less than 1900
//   dd?mm?yyyy  10 characters with any separators; 9 characters get a leading '0' first
// True for every text in one of the forms, whatever its numbers; false (date part 0) otherwise.
bool ParseDate(DateTimeValue& date, std::string& text);

// Trims the caller's text (in place), clears the time part and reads h:m:s (exactly two colons),
// hhmmss (6 characters) or hh?mm?ss (8 characters, any separators; 7 get a leading '0' first).
// A time without seconds fits none of them. False (time part 0) for any other text.
bool ParseTime(DateTimeValue& time, std::string& text);

// Clears the value and reads a date and a time from the text (which is not changed): 12 characters
// are ddmmyy and hhmmss, 14 characters a date of 8 and hhmmss, any other text is split at the first
// blank after a non-blank character. True when both parts were read; else the value is all 0.
// Reads back DateTimeText, SortableStamp, DateTimeDigits and ShortDateTimeDigits.
bool ParseDateTime(DateTimeValue& value, std::string_view text);

// Days from date a to date b, negative when b is earlier.
int32_t DaysBetween(const DateTimeValue& a, const DateTimeValue& b);

// Seconds from a to b: DaysBetween * 86400 plus b's seconds of the day minus a's. Computed exactly
// in 64 bits, so moments any distance apart are counted without overflow.
int64_t SecondsBetween(const DateTimeValue& a, const DateTimeValue& b);

// Moves the value by n seconds, carrying into minutes, hours and days (a positive n also brings
// out-of-range time fields back into range as it carries). Returns 0; -1 when the date would leave
// the years 0 to 65535, and the value is then left as it was.
int AddSeconds(DateTimeValue& value, int32_t n);

// Moves the date part by n days. Returns 0; -1 when the date would leave the years 0 to 65535, and
// the date is then left as it was.
int AddDays(DateTimeValue& date, int32_t n);

// 30 for months 4, 6, 9 and 11; 28 or 29 for month 2 (Gregorian leap years); 31 for every other
// month number, 0 and those above 12 included.
int DaysInMonth(const DateTimeValue& date);

// 0 (Monday) to 6 (Sunday): DaysBetween(19 September 2005, date) reduced into 0..6.
int Weekday(const DateTimeValue& date);

// True for the empty date (year, month, day all 0) and for a month 1..12 with a day 1..DaysInMonth;
// the year is not checked.
bool IsValidDate(const DateTimeValue& date);
// True when hour <= 23, minute <= 59 and second <= 59.
bool IsValidTime(const DateTimeValue& time);
bool IsValidDateTime(const DateTimeValue& value);

// Waits the given number of milliseconds; returns 0.
int Pause(uint32_t milliseconds);

}  // namespace densitor
