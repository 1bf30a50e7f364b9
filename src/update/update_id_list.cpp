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
  // The update-ID road is not built yet: fail.
  return false;
}

}  // namespace vorq
