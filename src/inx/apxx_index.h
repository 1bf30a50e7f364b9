#pragma once

// The Apxx reader and the exclusion collector: every applicable exclusion
// file of one family read, deleted, and handed on as one array of items
// sorted by (key, id). The collector takes its family's reader as data, so
// that every exclusion family of the same record layout collects the same
// way.

#include <cstdint>

#include "catalogue/update_series.h"
#include "inx/apxx_format.h"
#include "inx/family_desc.h"
#include "inx/inx_file.h"
#include "inx/inx_frame.h"

namespace vorq {

// `familySet` does not change what is read or checked.
bool ApxxGetInxData(const wchar_t* path, int32_t role, uint8_t familySet, InxData<ApxxRecord>* out,
                    unsigned* status);

// A reader of exclusion files whose records have the ApxxRecord layout.
template <typename Record>
using ExclusionReader = bool (*)(const wchar_t* path, int32_t role, uint8_t familySet,
                                 InxData<Record>* out, unsigned* status);

// The collector over a given reader: the files named by the descriptor's
// `incrementalPattern` for every kind-0 node at or above its base, in
// updateFolder, read with role 2 and the descriptor's `familySet`.
template <typename Record>
bool CollectExclusions(ExclusionReader<Record> reader, const UpdateSeriesList* series,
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
  struct Step {
    ExclusionReader<Record> reader;
    uint8_t familySet;
  } step{reader, desc->familySet};
  auto readStep = [](const wchar_t* path, void* context, InxData<Record>* out, unsigned* st) {
    const auto* s = static_cast<const Step*>(context);
    return s->reader(path, kInxRoleDownloaded, s->familySet, out, st);
  };
  InxDataList<Record> list;
  if (!InxReadStepFiles<Record>(series, desc->baseMajor, desc->baseMinor, desc->incrementalPattern,
                                updateFolder, readStep, &step, &list, status))
    return false;
  if (!ApxxItemsFromList(&list, items, count)) {
    *status = kStatusOutOfMemory;
    return false;
  }
  return true;
}

// The collector of the Apxx files.
bool ApxxCollectInxData(const UpdateSeriesList* series, const wchar_t* productFolder,
                        const wchar_t* downloadFolder, const wchar_t* updateFolder,
                        const InxFamilyPartDesc* desc, ApxxItem** items, uint32_t* count,
                        unsigned* status);

// Releases an exclusion array: false with 1000 for a null array.
bool ApxxFreeItems(ApxxItem* items, unsigned* status);

}  // namespace vorq
