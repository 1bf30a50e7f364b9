/*
 * Turns a calendar time and an update statistics record into report text. FormatCalendarTime
 * checks a date before it formats it, and its text can serve as the time field of the
 * comma-separated line that FormatStatisticsLine builds. Neither function keeps state, and both
 * write into buffers the caller owns.
 */
#include "update/statistics_line.h"

#include <cstring>

#include "common/text.h"

namespace vorq {
namespace {

constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

bool IsLeapYear(uint32_t year) {
  // Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be 1 to 12, since it indexes the table unchecked; month 0 would read
// outside it.
uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool FormatCalendarTime(const CalendarTime& t, char* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  // The range of dates the system clock can hold.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12) return false;
  // Safe only after the month test above. 29 February passes for 2024 and fails for 2023.
  if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  // A leap second, given as second 60, is refused.
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  char text[64];
  if (StrFormatA(text, sizeof text, "%02u %s %u [%02u:%02u:%02u]", t.day, kMonthNames[t.month - 1],
                 t.year, t.hour, t.minute, t.second) < 0)
    return false;
  // The text is built locally first, so a short buffer stays untouched. "1 May 2024 [00:00:00]"
  // has 21 characters and needs a capacity of 22.
  if (std::strlen(text) >= capacity) return false;
  return StrCopyA(out, capacity, text) >= 0;
}

void FormatStatisticsLine(uint32_t updateId, const char* timeText, const UpdateStatistics& s,
                          char* out) {
  // Text fields are copied out so that a record without terminators still
  // gives a bounded line.
  char customer[sizeof s.customerId + 1], first[sizeof s.productText1 + 1],
      second[sizeof s.productText2 + 1], scanDate[sizeof s.scanDateText + 1];
  // Copies all n bytes, so dest needs n + 1; a terminator inside the field still ends the text
  // earlier.
  auto bounded = [](char* dest, const char* src, size_t n) {
    std::memcpy(dest, src, n);
    dest[n] = '\0';
  };
  bounded(customer, s.customerId, sizeof s.customerId);
  bounded(first, s.productText1, sizeof s.productText1);
  bounded(second, s.productText2, sizeof s.productText2);
  bounded(scanDate, s.scanDateText, sizeof s.scanDateText);
  // A line longer than the buffer is cut; the formatter leaves it terminated.
  StrFormatA(out, kStatisticsLineCapacity,
             "%d,%u,%s,%u,%s,%s,%s,%s,%u.%u,%u,%u,%u,%u,%u,%u,%u,%f,%u,%u", kStatisticsLineKind,
             updateId, timeText ? timeText : "-", s.osCode, customer, first, second, scanDate,
             static_cast<unsigned>(static_cast<int>(s.scanVersion1)),
             static_cast<unsigned>(s.scanVersion2), s.clientType, s.reserved0, s.installedVersion,
             s.newVersion, static_cast<unsigned>(s.reserved1), static_cast<unsigned>(s.reserved2),
             static_cast<unsigned>(s.patchApplies), static_cast<double>(s.elapsedSeconds), s.result,
             s.status);
}

}  // namespace vorq
