#pragma once

// The reader of SMLx exclusion files; the exclusion collector gathers them
// with it.

#include <cstdint>

#include "inx/inx_frame.h"
#include "inx/smlx_format.h"

namespace vorq {

// Records are SmlxRecords. The family set (5, 6 or 4) does not change what
// is read or checked.
bool SMLxGetInxData(const wchar_t* path, int32_t role, uint8_t familySet, InxData* out,
                    unsigned* status);

}  // namespace vorq
