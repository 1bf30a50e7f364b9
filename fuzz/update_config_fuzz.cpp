// "updtconf.dat": magic, count, length and check value, then the update IDs.

#include "common/crc.h"
#include "fuzz_support.h"
#include "update/update_config.h"

using namespace vorq;

// Decodes one config image and checks the answer against its size. With kFixChecksum the check
// value over all bytes behind the header is recomputed first. An accepted file must be exactly the
// header plus the count at byte 8 times the record size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes file = fuzz::Copy(data, size);
  if (fuzz::kFixChecksum && file.size() >= sizeof(UpdateConfigHeader)) {
    uint32_t check = 0;
    Crc32Compute(Crc32(), file.data() + sizeof(UpdateConfigHeader),
                 file.size() - sizeof(UpdateConfigHeader), &check);
    StoreLeU32(file.data() + offsetof(UpdateConfigHeader, checkValue), check);
  }
  // Starts true, so a failed decode that leaves it untouched trips the check below.
  bool lists = true;
  UpdateConfigFinding finding =
      DecodeUpdateConfig(fuzz::ConstView(file), kUpdateIdNewUpdater, &lists);
  FUZZ_CHECK(finding == UpdateConfigFinding::kOk || !lists);
  if (finding == UpdateConfigFinding::kOk)
    FUZZ_CHECK(file.size() == sizeof(UpdateConfigHeader) +
                                  LoadLeU32(file.data() + 8) * sizeof(UpdateConfigRecord));
  return 0;
}
