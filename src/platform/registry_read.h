#pragma once

// Reading values under HKEY_LOCAL_MACHINE: the library only ever reads the
// registry.

#include <cstddef>

namespace vorq::platform {

// Reads a string value into `buffer` of `capacityBytes` bytes (wide text),
// always terminated. False when the key, the value or the type is missing,
// or the value does not fit.
bool ReadLocalMachineString(const wchar_t* subKey, const wchar_t* valueName, wchar_t* buffer,
                            size_t capacityBytes);

}  // namespace vorq::platform
