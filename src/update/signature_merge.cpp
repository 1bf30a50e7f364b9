#include "update/roads.h"

namespace vorq {

bool IncUpdtMergeInx(uint32_t updateId, uint32_t roadSelector, const wchar_t* productFolder,
                     const wchar_t* downloadFolder, const wchar_t* updateFolder, unsigned* status) {
  // A missing folder or status pointer ends the merge with the caller's
  // status untouched.
  if (!productFolder || !downloadFolder || !updateFolder || !status) return false;
  // The merge road is not built yet: fail without touching the status.
  return false;
}

}  // namespace vorq
