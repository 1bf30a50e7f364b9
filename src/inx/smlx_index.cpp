/*
 * Binds the SMLx family to the shared index reader and the shared exclusion collector, which calls
 * the reader back for its files.
 */
#include "inx/smlx_index.h"

#include "common/log.h"
#include "inx/apxx_index.h"
#include "inx/inx_file.h"

namespace vorq {

// The unnamed family set keeps the signature that CollectExclusions is handed below; reading
// depends on path and role.
bool SMLxGetInxData(const wchar_t* path, int32_t role, uint8_t /*familySet*/,
                    InxData<SmlxRecord>* out, unsigned* status) {
  OperationLog log(L"SMLxGetInxData");
  return InxReadFile(kSmlxFamily, path, role, log, out, status);
}

bool SMLxCollectInxData(const UpdateSeriesList* series, const wchar_t* productFolder,
                        const wchar_t* downloadFolder, const wchar_t* updateFolder,
                        const InxFamilyPartDesc* desc, ApxxItem** items, uint32_t* count,
                        unsigned* status) {
  return CollectExclusions(SMLxGetInxData, series, productFolder, downloadFolder, updateFolder,
                           desc, items, count, status);
}

}  // namespace vorq
