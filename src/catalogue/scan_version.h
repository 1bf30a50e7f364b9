#pragma once

// "scanver.cnf": its first 20 bytes are the scan version, two numbers and
// the date and time of the scan; bytes after them are not read.

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"

namespace vorq {

#pragma pack(push, 1)
struct ScanVersionRecord {  // the first 20 bytes of "scanver.cnf"
  int16_t version1;
  uint16_t version2;
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
#pragma pack(pop)
static_assert(sizeof(ScanVersionRecord) == 20);

constexpr size_t kScanVersionLength = sizeof(ScanVersionRecord);

// The record of the first bytes of the file; false (and `*out` zeroed) when
// fewer than its 20 bytes are there.
bool DecodeScanVersion(ByteView head, ScanVersionRecord* out);

}  // namespace vorq
