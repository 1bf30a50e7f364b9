#pragma once

// Facts about the installation in productFolder: the scan version of
// "scanver.cnf" and whether the installation is a managed client.

#include <cstdint>

namespace vorq {

#pragma pack(push, 1)
struct ScanVersionRecord {  // the first 20 bytes of "scanver.cnf"
  int16_t version1;
  uint16_t version2;
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
#pragma pack(pop)
static_assert(sizeof(ScanVersionRecord) == 20);

bool ReadScanVersion(const wchar_t* productFolder, ScanVersionRecord* out);
bool ClientTypeFlag(const wchar_t* productFolder, uint32_t* flag, unsigned* status);

}  // namespace vorq
