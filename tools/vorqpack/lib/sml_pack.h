#pragma once

// Writers of SML indexes (incremental files and installed parts) and of SMLx
// exclusion files for fixtures. Pure byte builders; the caller writes the
// file.

#include <cstdint>
#include <vector>

#include "inx/sml_format.h"
#include "inx/smlx_format.h"
#include "pack_bytes.h"

namespace vorq::pack {

// One SML entry as a publisher describes it: the descriptor's fields and its
// data block.
struct SmlEntrySpec {
  uint32_t id;
  uint32_t key;
  Bytes data;
  uint8_t seed = 0;  // fills the opaque bytes
};
// An SML index of the entries in the given order, their data back to back.
Bytes BuildSmlFile(const std::vector<SmlEntrySpec>& entries);

// The record patch of an SML component merge: the word the merge does not
// read, the counts, the deleted ids, the added entries with their data
// offsets counted from the patch's start, and their data scrambled as one
// block.
Bytes BuildSmlPatch(const std::vector<uint32_t>& deleted, const std::vector<SmlEntrySpec>& added);

// An SMLx file of {id, key} records in the given order.
Bytes BuildSmlxFile(const std::vector<SmlxRecord>& records);
SmlxRecord MakeSmlxRecord(uint32_t id, uint32_t key);

}  // namespace vorq::pack
