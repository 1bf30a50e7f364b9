#pragma once

// Folders the Windows shell knows by role.

#include <cstddef>

namespace vorq::platform {

// The system's common program files folder, without creating it; false when
// the shell cannot tell it or it does not fit `capacity` characters.
bool CommonProgramFilesFolder(wchar_t* out, size_t capacity);

}  // namespace vorq::platform
