#pragma once

// Reading and checking "inccmpnt.lst".

#include <cstdint>

#include "inx/component_file_format.h"

namespace vorq {

// The records (std::malloc'd, owned by the caller; null when n is 0) and n.
bool IncGetComponentFileData(const wchar_t* path, ComponentFileRecord** records, uint32_t* count,
                             unsigned* status);
// True when every listed file that exists in `folder` has its listed digest.
// A digest mismatch returns false with the status left at 0.
bool IncCheckComponentFiles(const wchar_t* listPath, const wchar_t* folder, unsigned* status);

}  // namespace vorq
