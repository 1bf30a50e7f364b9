#pragma once

// The statistics record of one update-ID list call and the report line made
// of it after each component update.

#include <cstddef>
#include <cstdint>

namespace vorq {

#pragma pack(push, 1)
struct UpdateStatistics {
  uint32_t osCode;
  char customerId[40];
  char productText1[100];
  char productText2[100];
  char scanDateText[128];
  int16_t scanVersion1;
  uint16_t scanVersion2;
  uint32_t clientType;
  uint32_t reserved0;
  uint32_t installedVersion;
  uint32_t newVersion;
  uint8_t reserved1;
  uint8_t reserved2;
  uint8_t patchApplies;
  float elapsedSeconds;
  uint32_t result;
  uint32_t status;
};
#pragma pack(pop)
static_assert(sizeof(UpdateStatistics) == 407);

constexpr size_t kStatisticsLineCapacity = 519;
constexpr size_t kStatisticsTimeCapacity = 260;
constexpr int kStatisticsLineKind = 106;

// A calendar date and time, as the system clock or "scanver.cnf" gives it.
struct CalendarTime {
  uint32_t year, month, day, hour, minute, second;
};

// "%d %B %Y [%H:%M:%S]" with English month names. False, and nothing
// written, for a date that is not a real one (month 0, 31 April, 25 hours)
// or one that does not fit.
bool FormatCalendarTime(const CalendarTime& time, char* out, size_t capacity);

// The line, truncated to kStatisticsLineCapacity - 1 bytes and always
// terminated; `out` holds kStatisticsLineCapacity bytes.
void FormatStatisticsLine(uint32_t updateId, const char* timeText, const UpdateStatistics& stats,
                          char* out);

}  // namespace vorq
