#include "inx/apxx_index.h"

#include <cstdlib>

#include "common/log.h"
#include "common/status.h"
#include "inx/inx_file.h"

namespace vorq {
namespace {

struct StepContext {
  ExclusionReader reader;
  uint8_t familySet;
};

bool ReadExclusionFile(const wchar_t* path, void* context, InxData* out, unsigned* status) {
  const auto* c = static_cast<const StepContext*>(context);
  return c->reader(path, kInxRoleDownloaded, c->familySet, out, status);
}

}  // namespace

bool ApxxGetInxData(const wchar_t* path, int32_t role, uint8_t /*familySet*/, InxData* out,
                    unsigned* status) {
  OperationLog log(L"ApxxGetInxData");
  return InxReadFile(kApxxFamily, path, role, log, out, nullptr, status);
}

bool CollectExclusions(ExclusionReader reader, const UpdateSeriesList* series,
                       const wchar_t* productFolder, const wchar_t* downloadFolder,
                       const wchar_t* updateFolder, const InxFamilyPartDesc* desc, ApxxItem** items,
                       uint32_t* count, unsigned* status) {
  if (!reader || !series || !productFolder || !downloadFolder || !updateFolder || !desc || !items ||
      !count || !status) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  *items = nullptr;
  *count = 0;
  InxDataList list;
  StepContext context{reader, desc->familySet};
  if (!InxReadStepFiles(series, desc->baseMajor, desc->baseMinor, desc->incrementalPattern,
                        updateFolder, ReadExclusionFile, &context, &list, status))
    return false;
  bool ok = ApxxItemsFromList(&list, items, count);
  if (!ok) {
    *status = kStatusOutOfMemory;
    return false;
  }
  return true;
}

bool ApxxCollectInxData(const UpdateSeriesList* series, const wchar_t* productFolder,
                        const wchar_t* downloadFolder, const wchar_t* updateFolder,
                        const InxFamilyPartDesc* desc, ApxxItem** items, uint32_t* count,
                        unsigned* status) {
  return CollectExclusions(ApxxGetInxData, series, productFolder, downloadFolder, updateFolder,
                           desc, items, count, status);
}

bool ApxxFreeItems(ApxxItem* items, unsigned* status) {
  if (!items) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  SetStatus(status, kStatusOk);
  std::free(items);
  return true;
}

}  // namespace vorq
