#pragma once

// The record work of the Apexcfc merges over memory: the order of a part's
// records and their sealing into the stored form with the header that
// carries their checksum.

#include <cstdint>

#include "inx/apexcfc_format.h"
#include "inx/inx_frame.h"

namespace vorq {

inline uint32_t ApexcfcId(const ApexcfcRecord& r) {
  return r.id.get();
}
// Ascending by (key, id), both unsigned: the order of every written part.
inline bool ApexcfcKeyIdLess(const ApexcfcRecord& a, const ApexcfcRecord& b) {
  uint32_t ka = a.key.get(), kb = b.key.get();
  return ka != kb ? ka < kb : a.id.get() < b.id.get();
}

// Turns `count` plain records, in the order they will be written, into their
// stored form in place and returns the header of the file that holds them.
// A part that the signature merge builds gives every record the CRC of its
// stored form (kCompute); a component patch keeps the CRC each record came
// with (kCarry).
InxHeader ApexcfcSealRecords(ApexcfcRecord* records, uint32_t count, ApexcfcCrcMode mode);

}  // namespace vorq
