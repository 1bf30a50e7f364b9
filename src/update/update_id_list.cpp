#include "common/status.h"
#include "update/roads.h"

namespace vorq {

bool ProcessUpdateIdList(const UpdateIdEntry* entries, uint32_t count, int32_t internetFlag,
                         const wchar_t* productFolder, const wchar_t* downloadFolder,
                         const wchar_t* updateFolder, unsigned* status) {
  if (!entries || !productFolder || !downloadFolder || !updateFolder || count == 0) {
    SetStatus(status, kStatusInvalidRequest);
    return false;
  }
  SetStatus(status, kStatusOk);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = entries[i].updateId;
    if (id == 1 || id == 3) {
      if (!IncUpdtMergeInx(id, static_cast<uint32_t>(internetFlag), productFolder, downloadFolder,
                           updateFolder, status))
        return false;
      continue;
    }
    // The component road is not built yet: a component update fails, and
    // the IDs after it are not processed.
    return false;
  }
  return true;
}

}  // namespace vorq
