/*
 * Reads exclusion files through the shared frame reader and hands that reader to the collector
 * template, which gathers the records of all step files into one sorted array. The caller owns the
 * array and gives it back through ApxxFreeItems.
 */
#include "inx/apxx_index.h"

#include <cstdlib>

#include "common/log.h"
#include "common/status.h"
#include "inx/inx_file.h"

namespace vorq {

bool ApxxGetInxData(const wchar_t* path, int32_t role, uint8_t /*familySet*/,
                    InxData<ApxxRecord>* out, unsigned* status) {
  OperationLog log(L"ApxxGetInxData");
  return InxReadFile(kApxxFamily, path, role, log, out, status);
}

bool ApxxCollectInxData(const UpdateSeriesList* series, const wchar_t* productFolder,
                        const wchar_t* downloadFolder, const wchar_t* updateFolder,
                        const InxFamilyPartDesc* desc, ApxxItem** items, uint32_t* count,
                        unsigned* status) {
  return CollectExclusions(ApxxGetInxData, series, productFolder, downloadFolder, updateFolder,
                           desc, items, count, status);
}

bool ApxxFreeItems(ApxxItem* items, unsigned* status) {
  // A collection without records succeeds with a null array, for which this returns false, so a
  // caller with an empty result need not take that as a failed release.
  if (!items) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  SetStatus(status, kStatusOk);
  std::free(items);
  return true;
}

}  // namespace vorq
