#pragma once

// The SMLx index: the exclusion list of the SML indexes. The layout of the
// other exclusion lists under its own magic: a 4-byte count and 8-byte
// records, every byte rotated and summed as in the shared frame (not masked
// as in the SML index itself); the owner text is not examined.

#include <cstdint>

#include "common/byte_view.h"
#include "inx/inx_frame.h"

namespace vorq {

#pragma pack(push, 1)
struct SmlxRecord {
  LeU32 id;   // the entry to remove
  LeU32 key;  // upper 16 bits: the range key of its part
};
#pragma pack(pop)
static_assert(sizeof(SmlxRecord) == 8);

constexpr uint32_t kSmlxBlockRecords = 4096;

// Only read: no validator.
extern const InxFamily kSmlxFamily;

}  // namespace vorq
