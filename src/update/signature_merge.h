#pragma once

// The signature-index merge of one signature database: its entry
// (IncUpdtMergeInx, in roads.h), the family driver, and the clean-up of the
// incremental files of retired families.

#include <cstdint>

#include "catalogue/update_series.h"
#include "inx/family_desc.h"

namespace vorq {

bool MergeInxFamilies(uint32_t updateId, uint32_t roadSelector, const wchar_t* productFolder,
                      const wchar_t* downloadFolder, const wchar_t* updateFolder, unsigned* status);
// True when every node of kind 0 has its "bk%04d%02d.inx" in updateFolder.
bool CheckDailyFilesPresent(const wchar_t* updateFolder, const UpdateSeriesList* series);
bool DeleteRetiredFamilyFiles(uint32_t updateId, const UpdateSeriesList* series,
                              const wchar_t* productFolder, const wchar_t* downloadFolder,
                              const wchar_t* updateFolder, unsigned* status);
// Deletes updateFolder's incremental file of every kind-0 node from the
// descriptor's base up to, without an `unbounded` clean-up, its end.
bool DeleteSeriesFiles(const UpdateSeriesList* series, const wchar_t* productFolder,
                       const wchar_t* downloadFolder, const wchar_t* updateFolder,
                       const InxFamilyRangeDesc* desc, bool unbounded, unsigned* status);

}  // namespace vorq
