#include "component/package.h"

#include "common/status.h"

namespace vorq {

bool ApplyPackage(uint32_t, uint32_t, int32_t, const wchar_t*, const wchar_t*, const wchar_t*,
                  const SkipListNode*, unsigned* status) {
  // Patch packages are not read yet: no package is ever applied.
  SetStatus(status, kStatusOk);
  return false;
}

bool FileSize(const wchar_t*, uint32_t*) { return false; }

}  // namespace vorq
