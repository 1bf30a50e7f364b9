#pragma once

// The Apexcfc family merge of a signature update: the new records of every
// applicable step and the collected exclusions divided among the part files
// that the new meta index lists for family set 2, and every part that
// changes rewritten into updateFolder.

#include <cstdint>

#include "catalogue/update_series.h"
#include "inx/apex_format.h"
#include "inx/apexcfc_format.h"
#include "inx/apxx_format.h"
#include "inx/family_desc.h"
#include "merge/part_merge_core.h"

namespace vorq {

// `items` are the exclusions of the family sorted by (key, id), left as
// given; `downloadFolder` is only checked.
bool ApexcfcMergeInx(uint32_t updateId, const UpdateSeriesList* series,
                     const wchar_t* productFolder, const wchar_t* downloadFolder,
                     const wchar_t* updateFolder, const InxFamilyPartDesc* desc,
                     const ApxxItem* items, uint32_t itemCount, unsigned* status);

// Writes the part of `shares->meta` into updateFolder: the installed records whose id
// is not excluded, and the new records that are neither excluded nor already
// installed, sorted by (key, id), each with the CRC of its stored form. The
// result and status of a failed write are the writer's. `items` is sorted by
// id in place; `updateId` is not used.
bool ApexcfcWriteInxFromInxDataList(uint32_t updateId, const wchar_t* productFolder,
                                    const wchar_t* updateFolder, const InxFamilyPartDesc* desc,
                                    const PartShares<ApexcfcRecord>* shares, unsigned* status);

}  // namespace vorq
