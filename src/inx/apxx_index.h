#pragma once

// The Apxx reader and the exclusion collector: every applicable exclusion
// file of one family read, deleted, and handed on as one array of items
// sorted by (key, id). The collector takes its family's reader as data, so
// that every exclusion family of the same record layout collects the same
// way.

#include <cstdint>

#include "catalogue/update_series.h"
#include "inx/apxx_format.h"
#include "inx/family_desc.h"
#include "inx/inx_frame.h"

namespace vorq {

// `familySet` does not change what is read or checked.
bool ApxxGetInxData(const wchar_t* path, int32_t role, uint8_t familySet, InxData* out,
                    unsigned* status);

// A reader of exclusion files whose records have the ApxxRecord layout.
using ExclusionReader = bool (*)(const wchar_t* path, int32_t role, uint8_t familySet, InxData* out,
                                 unsigned* status);

// The collector over a given reader: the files named by the descriptor's
// `incrementalPattern` for every kind-0 node at or above its base, in
// updateFolder, read with role 2 and the descriptor's `familySet`.
bool CollectExclusions(ExclusionReader reader, const UpdateSeriesList* series,
                       const wchar_t* productFolder, const wchar_t* downloadFolder,
                       const wchar_t* updateFolder, const InxFamilyPartDesc* desc, ApxxItem** items,
                       uint32_t* count, unsigned* status);

// The collector of the Apxx files.
bool ApxxCollectInxData(const UpdateSeriesList* series, const wchar_t* productFolder,
                        const wchar_t* downloadFolder, const wchar_t* updateFolder,
                        const InxFamilyPartDesc* desc, ApxxItem** items, uint32_t* count,
                        unsigned* status);

// Releases an exclusion array: false with 1000 for a null array.
bool ApxxFreeItems(ApxxItem* items, unsigned* status);

}  // namespace vorq
