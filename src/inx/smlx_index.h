#pragma once

// The reader of SMLx exclusion files; the exclusion collector gathers them
// with it.

#include <cstdint>

#include "catalogue/update_series.h"
#include "inx/apxx_format.h"
#include "inx/family_desc.h"
#include "inx/inx_frame.h"
#include "inx/smlx_format.h"

namespace vorq {

// Records are SmlxRecords. The family set (5, 6 or 4) does not change what
// is read or checked.
bool SMLxGetInxData(const wchar_t* path, int32_t role, uint8_t familySet, InxData<SmlxRecord>* out,
                    unsigned* status);

// The exclusion collector over SMLx files: the items are released with
// ApxxFreeItems.
bool SMLxCollectInxData(const UpdateSeriesList* series, const wchar_t* productFolder,
                        const wchar_t* downloadFolder, const wchar_t* updateFolder,
                        const InxFamilyPartDesc* desc, ApxxItem** items, uint32_t* count,
                        unsigned* status);

}  // namespace vorq
