#pragma once

// The binary patch of a plain file: a BSDIFF40 patch held in memory applied
// to a source file, the result written to a target file.

#include <cstdint>

namespace vorq {

// True when the target file was written completely. The whole new file is
// built in memory first: a patch that fails leaves the target as it was. No
// log line is written and no status is set.
bool ApplyBinaryPatch(const wchar_t* sourcePath, const wchar_t* targetPath, const uint8_t* patch,
                      uint32_t patchLength);

}  // namespace vorq
