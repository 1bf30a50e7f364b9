// The statistics line of a component update and its date texts.

#include "update/statistics_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vorq {
namespace {

// Leap years follow the Gregorian rule: 29 February passes for 2024 but not for 2023, nor for
// 1900, which divides by 100 and not by 400. At the lower end 1601 is accepted and 1600 refused;
// year 30828 is refused at the upper end.
TEST(CalendarTime, FormatsRealDatesOnly) {
  struct Case {
    CalendarTime time;
    const char* text;  // null: refused
  } cases[] = {
      {{2026, 3, 9, 14, 5, 7}, "09 March 2026 [14:05:07]"},
      {{1601, 1, 1, 0, 0, 0}, "01 January 1601 [00:00:00]"},
      {{2024, 2, 29, 23, 59, 59}, "29 February 2024 [23:59:59]"},
      {{2000, 12, 31, 12, 0, 0}, "31 December 2000 [12:00:00]"},
      {{2023, 2, 29, 0, 0, 0}, nullptr},
      {{1900, 2, 29, 0, 0, 0}, nullptr},
      {{2026, 4, 31, 0, 0, 0}, nullptr},
      {{2026, 0, 1, 0, 0, 0}, nullptr},
      {{2026, 13, 1, 0, 0, 0}, nullptr},
      {{2026, 1, 0, 0, 0, 0}, nullptr},
      {{2026, 1, 1, 24, 0, 0}, nullptr},
      {{2026, 1, 1, 0, 60, 0}, nullptr},
      {{2026, 1, 1, 0, 0, 60}, nullptr},
      {{1600, 12, 31, 0, 0, 0}, nullptr},
      {{30828, 1, 1, 0, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    // The preset "-" shows that a refused date leaves the caller's buffer as it was, not merely
    // that the call returned false.
    char out[64] = "-";
    bool ok = FormatCalendarTime(c.time, out, sizeof out);
    EXPECT_EQ(ok, c.text != nullptr) << c.time.year << "-" << c.time.month << "-" << c.time.day;
    EXPECT_STREQ(out, c.text ? c.text : "-");
  }
  // A buffer one byte short is left untouched.
  char small[24] = "-";
  // The full text has 24 characters, so with its terminator it needs 25 bytes.
  EXPECT_FALSE(FormatCalendarTime({2026, 3, 9, 14, 5, 7}, small, sizeof small));
  EXPECT_STREQ(small, "-");
}

// Fields not set here stay zero through the value initialisation and show up as the 0 columns in
// the expected lines. The 0.25 is exact in binary, so its six printed decimals carry no rounding.
UpdateStatistics Sample() {
  UpdateStatistics s{};
  s.osCode = 12;
  std::strcpy(s.customerId, "C1");
  std::strcpy(s.productText1, "Pub");
  std::strcpy(s.productText2, "Prod");
  std::strcpy(s.scanDateText, "-");
  s.scanVersion1 = 7;
  s.scanVersion2 = 65535;
  s.clientType = 1;
  s.installedVersion = 3;
  s.newVersion = 4;
  s.patchApplies = 1;
  s.elapsedSeconds = 0.25f;
  s.result = 1;
  s.status = 1003;
  return s;
}

// The two scan numbers share one column, joined by a dot, so 7 and 65535 read as 7.65535.
TEST(StatisticsLine, ValuesInTheirOrder) {
  char line[kStatisticsLineCapacity];
  UpdateStatistics s = Sample();
  FormatStatisticsLine(7, "09 March 2026 [14:05:07]", s, line);
  EXPECT_STREQ(
      line,
      "106,7,09 March 2026 [14:05:07],12,C1,Pub,Prod,-,7.65535,1,0,3,4,0,0,1,0.250000,1,1003");
  // A negative first scan number comes out as its unsigned value.
  s.scanVersion1 = -1;
  FormatStatisticsLine(4294967295u, "-", s, line);
  EXPECT_STREQ(line,
               "106,4294967295,-,12,C1,Pub,Prod,-,4294967295.65535,1,0,3,4,0,0,1,0.250000,1,1003");
}

TEST(StatisticsLine, LongTextsAreCutAndUnterminatedFieldsStayInside) {
  UpdateStatistics s = Sample();
  std::memset(s.customerId, 'c', sizeof s.customerId);  // no terminator at all
  std::memset(s.productText1, 'a', sizeof s.productText1);
  std::memset(s.productText2, 'b', sizeof s.productText2);
  std::memset(s.scanDateText, 'd', sizeof s.scanDateText);
  std::string time(259, 't');
  char line[kStatisticsLineCapacity + 1];
  line[kStatisticsLineCapacity] = 'X';  // the byte after the buffer stays
  FormatStatisticsLine(7, time.c_str(), s, line);
  EXPECT_EQ(std::strlen(line), kStatisticsLineCapacity - 1);
  EXPECT_EQ(line[kStatisticsLineCapacity], 'X');
  std::string expected = "106,7," + time + "," + "12," + std::string(40, 'c') + "," +
                         std::string(100, 'a') + "," + std::string(100, 'b') + ",";
  // Up to the last comma the text takes 6 + 260 + 3 + 41 + 101 + 101 = 512 characters. The limit
  // of 518 leaves room for just six of the d's.
  EXPECT_EQ(std::string(line), (expected + std::string(128, 'd')).substr(0, 518));
}

}  // namespace
}  // namespace vorq
