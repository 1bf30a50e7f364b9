#include "update/roads.h"

namespace vorq {

bool EngineMapSetLocation(const wchar_t* productFolder, const wchar_t* location,
                          const wchar_t* engineRoot, unsigned* status) {
  // The engine map is not built yet: fail.
  return false;
}

bool EngineMapCurrentLocation(const wchar_t* productFolder, wchar_t* buffer, int32_t capacity,
                              unsigned* status) {
  return false;
}

}  // namespace vorq
