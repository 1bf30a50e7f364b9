#include "component/merge_strategy.h"

#include "common/status.h"
#include "component/binary_patch.h"

namespace vorq {

// A plain file changes by a binary patch. A patch that fails leaves the
// status 0: the package reports it by the result alone.
bool CMergeUpdate::Merge(const wchar_t* sourcePath, uint32_t /*sourceCapacity*/,
                         const wchar_t* targetPath, uint32_t /*targetCapacity*/,
                         const uint8_t* data, uint32_t dataLength, unsigned* status) {
  SetStatus(status, kStatusOk);
  return ApplyBinaryPatch(sourcePath, targetPath, data, dataLength);
}

}  // namespace vorq
