#include "update/roads.h"

namespace vorq {

bool RetireEngineFiles(const wchar_t* productFolder) {
  // Not built yet.
  return false;
}

}  // namespace vorq
