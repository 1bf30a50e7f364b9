/*
 * Encodes records in place, then builds the header around the resulting checksum.
 */
#include "merge/apexcfc_merge_core.h"

namespace vorq {

InxHeader ApexcfcSealRecords(ApexcfcRecord* records, uint32_t count, ApexcfcCrcMode mode) {
  return InxMakeHeader(kApexcfcFamily, ApexcfcEncodeRecords(records, count, mode));
}

}  // namespace vorq
