#include "merge/merge_update.h"

#include "common/status.h"

namespace vorq {

bool CMergeUpdate::Merge(const wchar_t* /*sourcePath*/, uint32_t /*sourceCapacity*/,
                         const wchar_t* /*targetPath*/, uint32_t /*targetCapacity*/,
                         const uint8_t* /*data*/, uint32_t /*dataLength*/, unsigned* status) {
  SetStatus(status, kStatusOk);
  // The binary patcher is not part of this build: a plain-file entry cannot
  // be applied, and the package fails.
  return false;
}

}  // namespace vorq
