#pragma once

// The merge of the three SML indexes of a signature update: the new entries
// of every applicable step and the collected exclusions divided among the
// part files that the new meta index lists, every part that changes
// rewritten into updateFolder. Entries are variable-length and never copied:
// every selection and sort works on pointers into the loaded files, each
// entry finding its data through its self-relative offset.

#include <cstdint>

#include "catalogue/update_series.h"
#include "inx/apex_format.h"
#include "inx/apxx_format.h"
#include "inx/family_desc.h"
#include "inx/sml_format.h"
#include "merge/part_merge_core.h"

namespace vorq {

// `items` are the exclusions of the index sorted by (key, id), left as
// given; `downloadFolder` is only checked.
bool SMLMergeInx(uint32_t updateId, const UpdateSeriesList* series, const wchar_t* productFolder,
                 const wchar_t* downloadFolder, const wchar_t* updateFolder,
                 const InxFamilyPartDesc* desc, const ApxxItem* items, uint32_t itemCount,
                 unsigned* status);

// Writes the part of `shares->meta` into updateFolder: the installed entries whose
// id is not excluded, and the new entries (in (key, id) order) that are
// neither excluded nor already installed, sorted by (key, id). `items` is
// sorted by id in place. A failed write ends as 1007. `updateId` is not
// used, `productFolder` only checked.
bool SMLWriteInxFromInxDataList(uint32_t updateId, const wchar_t* productFolder,
                                const wchar_t* updateFolder, const InxFamilyPartDesc* desc,
                                const PartShares<SmlEntryRef>* shares, unsigned* status);

}  // namespace vorq
