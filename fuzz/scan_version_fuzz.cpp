// "scanver.cnf": its first 20 bytes as the scan version record and the host
// rule it selects. There is no checksum: the fixed variant puts a selecting
// first number in place so that every mode is reached.

#include "catalogue/scan_version.h"
#include "fuzz_support.h"
#include "update/update_config.h"

using namespace vorq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes file = fuzz::Copy(data, size);
  if (fuzz::kFixChecksum && file.size() >= 2) {
    file[0] = static_cast<uint8_t>(11 + file[0] % 3);
    file[1] = 0;
  }
  ScanVersionRecord record;
  bool read = DecodeScanVersion(fuzz::ConstView(file), &record);
  FUZZ_CHECK(read == (file.size() >= kScanVersionLength));
  int mode = ScanVersionMode(read ? &record : nullptr);
  if (!read) {
    FUZZ_CHECK(record.version1 == 0 && record.milliseconds == 0 && mode == 0);
    return 0;
  }
  // Every field is the little-endian word at its place.
  const uint16_t fields[] = {static_cast<uint16_t>(record.version1),
                             record.version2,
                             record.year,
                             record.month,
                             record.dayOfWeek,
                             record.day,
                             record.hour,
                             record.minute,
                             record.second,
                             record.milliseconds};
  for (size_t i = 0; i < 10; ++i) FUZZ_CHECK(fields[i] == LoadLeU16(file.data() + 2 * i));
  const int16_t first = static_cast<int16_t>(LoadLeU16(file.data()));
  FUZZ_CHECK(mode == (first >= 11 && first <= 13 ? first - 10 : 0));
  return 0;
}
