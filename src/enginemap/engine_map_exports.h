#pragma once

// The roads of SetEngnMapLocationInfo and GetEngnMapCurrentEngineLocation;
// they never write the status.

#include <cstdint>

namespace vorq {

bool EngineMapSetLocation(const wchar_t* productFolder, const wchar_t* location,
                          const wchar_t* engineRoot, unsigned* status);
bool EngineMapCurrentLocation(const wchar_t* productFolder, wchar_t* buffer, int32_t capacity,
                              unsigned* status);

}  // namespace vorq
