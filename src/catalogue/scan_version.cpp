/*
 * Turns the leading bytes of a scan version file into a record of ten 16-bit fields, taken in file
 * order.
 */
#include "catalogue/scan_version.h"

namespace vorq {

bool DecodeScanVersion(ByteView head, ScanVersionRecord* out) {
  *out = ScanVersionRecord{};
  ByteCursor cursor(head);
  uint16_t v[10] = {};
  for (uint16_t& field : v) cursor.ReadU16(&field);
  // One check after the loop covers all ten reads.
  if (!cursor.ok()) return false;
  out->version1 = static_cast<int16_t>(v[0]);
  out->version2 = v[1];
  out->year = v[2];
  out->month = v[3];
  out->dayOfWeek = v[4];
  out->day = v[5];
  out->hour = v[6];
  out->minute = v[7];
  out->second = v[8];
  out->milliseconds = v[9];
  return true;
}

}  // namespace vorq
