#pragma once

// The record patch of an SML index, over memory: a word not read here, the
// counts d and a, d ascending deleted ids, a plain entries whose data offsets
// count from the payload's start, and their data scrambled as one block.

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"
#include "inx/sml_format.h"
#include "merge/part_merge_core.h"

namespace vorq {

constexpr size_t kSmlPatchCounts = 12;

// Lays the counts, the deleted ids, the added entries and every added
// entry's data against the patch's length before any of it is used; an empty
// data block is never read, whatever its offset. False: the patch is corrupt.
bool SmlCheckPatch(ByteView data, IdPatchView* out);

// The patch opened in `copy`, a copy of the bytes SmlCheckPatch passed: the
// added entries made self-relative, as entries are in memory, and their data
// unscrambled. `added` and `deleted` lie in the copy.
void SmlOpenPatch(MutableByteView copy, const IdPatchView& patch, SmlEntryTable* added,
                  ByteView* deleted);

// The added entries of an opened patch, one by one, for ApplyIdPatchTaking.
inline const SmlEntryRef& PatchRecordAt(const SmlEntryTable& added, size_t i,
                                        SmlEntryRef* scratch) {
  *scratch = added[i];
  return *scratch;
}

}  // namespace vorq
