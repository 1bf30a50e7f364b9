#include "update/signature_merge.h"

#include <cstring>

#include "catalogue/update_version.h"
#include "common/consume.h"
#include "common/log.h"
#include "common/proven_digest.h"
#include "common/status.h"
#include "common/text.h"
#include "inx/component_file.h"
#include "inx/inx_write_ahead.h"
#include "platform/file.h"
#include "update/family_table.h"
#include "update/folder_lock.h"
#include "update/roads.h"
#include "update/safeguards.h"

namespace vorq {
namespace {

constexpr uint8_t kInternetRoad = 1;

// updateFolder's file of a versioned name pattern. The pattern is formatted
// on its own and then joined, so that a folder text is never read as a
// format; the statuses stay those of joining the pattern (1003) and of
// formatting the whole path (1004).
uint32_t VersionedPath(const wchar_t* updateFolder, const wchar_t* pattern, uint32_t major,
                       uint32_t minor, wchar_t* path) {
  wchar_t name[kPathCapacity];
  if (!PathJoin(updateFolder, pattern, path, kPathCapacity)) return kStatusPathOrNewerInstalled;
  if (StrFormat(name, kPathCapacity, pattern, static_cast<int>(major), static_cast<int>(minor)) <
          0 ||
      !PathJoin(updateFolder, name, path, kPathCapacity))
    return kStatusNameOrEqualVersions;
  return kStatusOk;
}

// The collected exclusions that the next family merge receives.
struct HeldItems {
  ApxxItem* items = nullptr;
  uint32_t count = 0;
  FreeItemsFn release = nullptr;
  void Release(unsigned* status) {
    if (release) release(items, status);
    *this = HeldItems{};
  }
};

// Runs one row of the family table; a row without its operation passes.
bool RunFamilyStep(const FamilyStep& step, uint32_t updateId, const UpdateSeriesList* series,
                   const wchar_t* productFolder, const wchar_t* downloadFolder,
                   const wchar_t* updateFolder, HeldItems* held, unsigned* status) {
  switch (step.form) {
    case FamilyStepForm::kRangeMerge: {
      if (!step.rangeMerge) return true;
      InxFamilyRangeDesc desc = FamilyRangeDesc(step, updateId);
      return step.rangeMerge(updateId, series, productFolder, downloadFolder, updateFolder, &desc,
                             status);
    }
    case FamilyStepForm::kCollect: {
      if (!step.collect) return true;
      InxFamilyPartDesc desc = FamilyPartDesc(step, updateId);
      HeldItems got;
      if (!step.collect(series, productFolder, downloadFolder, updateFolder, &desc, &got.items,
                        &got.count, status))
        return false;
      got.release = step.freeItems;
      *held = got;
      return true;
    }
    case FamilyStepForm::kPartMerge: {
      if (!step.partMerge) {
        // A family whose merge is not in the table yet: what its collector
        // gathered is released unused.
        unsigned ignored = 0;
        held->Release(&ignored);
        return true;
      }
      InxFamilyPartDesc desc = FamilyPartDesc(step, updateId);
      if (!step.partMerge(updateId, series, productFolder, downloadFolder, updateFolder, &desc,
                          held->items, held->count, status))
        return false;
      // The release writes the driver's status: 0, or 1000 for an empty
      // array; the next step sets its own.
      held->Release(status);
      return true;
    }
  }
  return false;
}

}  // namespace

bool CheckDailyFilesPresent(const wchar_t* updateFolder, const UpdateSeriesList* series) {
  if (!updateFolder) return false;
  for (const UpdateSeriesList* node = series; node; node = node->next) {
    if (node->kind != kKindApply) continue;
    wchar_t path[kPathCapacity];
    if (VersionedPath(updateFolder, L"bk%04d%02d.inx", node->Major, node->Minor, path) !=
            kStatusOk ||
        !platform::FileExists(path))
      return false;
  }
  return true;
}

bool DeleteSeriesFiles(const UpdateSeriesList* series, const wchar_t* productFolder,
                       const wchar_t* downloadFolder, const wchar_t* updateFolder,
                       const InxFamilyRangeDesc* desc, bool unbounded, unsigned* status) {
  if (!series || !productFolder || !downloadFolder || !updateFolder || !desc ||
      !desc->incrementalPattern || !status) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  for (const UpdateSeriesList* node = series; node; node = node->next) {
    if (VersionOlder(node->Major, node->Minor, desc->baseMajor, desc->baseMinor)) continue;
    if (!unbounded && !VersionOlder(node->Major, node->Minor, desc->endMajor, desc->endMinor))
      continue;
    if (node->kind != kKindApply) continue;
    wchar_t path[kPathCapacity];
    uint32_t failed =
        VersionedPath(updateFolder, desc->incrementalPattern, node->Major, node->Minor, path);
    if (failed != kStatusOk) {
      *status = failed;
      return false;
    }
    // Most of the names a retired family could have were never downloaded:
    // one look tells, where clearing and deleting would ask twice.
    if (platform::GetAttributes(path) == platform::kInvalidAttributes) continue;
    platform::SetAttributes(path, platform::kAttributeNormal);
    platform::RemoveFile(path);
  }
  return true;
}

bool DeleteRetiredFamilyFiles(uint32_t updateId, const UpdateSeriesList* series,
                              const wchar_t* productFolder, const wchar_t* downloadFolder,
                              const wchar_t* updateFolder, unsigned* status) {
  if (!series || !productFolder || !downloadFolder || !updateFolder || !status) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  for (const RetiredFamily& row : kRetiredFamilies) {
    if (row.id1Only && updateId != 1) continue;
    bool id1 = updateId == 1;
    InxFamilyRangeDesc desc;
    std::memset(&desc, 0, sizeof desc);
    VersionPair from = id1 ? row.fromId1 : row.fromOther, to = id1 ? row.toId1 : row.toOther;
    desc.baseMajor = from.major;
    desc.baseMinor = from.minor;
    desc.endMajor = to.major;
    desc.endMinor = to.minor;
    desc.incrementalPattern = row.pattern.For(updateId);
    if (!DeleteSeriesFiles(series, productFolder, downloadFolder, updateFolder, &desc,
                           !row.upperBound, status)) {
      *status = kStatusFamilyMergeFailed;
      return false;
    }
  }
  return true;
}

bool MergeInxFamilies(uint32_t updateId, uint32_t roadSelector, const wchar_t* productFolder,
                      const wchar_t* downloadFolder, const wchar_t* updateFolder,
                      unsigned* status) {
  if (!productFolder || !downloadFolder || !updateFolder || !status) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  // The digests of the files this merge writes, for the component check at
  // its end; they go with the scope.
  ProvenDigestScope digests;
  // The threads that the families' part files are written ahead on, started
  // once for the whole merge.
  InxWorkerPool workers(true);
  UpdateSeriesList* series = nullptr;
  bool built;
  if ((roadSelector & 0xFF) == kInternetRoad) {
    built = PrepareSeriesForInternet(updateId, productFolder, downloadFolder, 0, &series, status);
    // Without the daily files of every step the index's cumulative steps
    // are taken instead, and used as they come.
    if (built && !CheckDailyFilesPresent(updateFolder, series)) {
      FreeSeriesList(series);
      series = nullptr;
      built = PrepareSeriesForInternet(updateId, productFolder, downloadFolder, 1, &series, status);
    }
  } else {
    built = PrepareSeriesForPath(updateId, productFolder, downloadFolder, updateFolder, &series,
                                 status);
  }
  if (!built) {
    if (series) FreeSeriesList(series);
    *status = kStatusSeriesFailed;
    return false;
  }
  if (!DeleteRetiredFamilyFiles(updateId, series, productFolder, downloadFolder, updateFolder,
                                status)) {
    FreeSeriesList(series);
    *status = kStatusFamilyMergeFailed;
    return false;
  }
  HeldItems held;
  bool merged = true;
  {
    // A family's files may still be on their way while the next families
    // read and sort (no family reads what another writes); a thread of the
    // scope's own takes them up in turn, and before anything of the next
    // families could be seen they are all taken up.
    InxWriteAhead ahead(true);
    for (const FamilyStep& step : kFamilySteps) {
      merged = RunFamilyStep(step, updateId, series, productFolder, downloadFolder, updateFolder,
                             &held, status);
      if (!merged) break;
    }
    merged = ahead.Finish(status) && merged;
  }
  if (!merged) {
    unsigned ignored = 0;
    held.Release(&ignored);
    FreeSeriesList(series);
    *status = kStatusFamilyMergeFailed;
    return false;
  }
  FreeSeriesList(series);
  wchar_t list[kPathCapacity];
  if (!PathJoin(updateFolder, L"inccmpnt.lst", list, kPathCapacity)) {
    *status = kStatusPathOrNewerInstalled;
    return false;
  }
  if (!IncCheckComponentFiles(list, updateFolder, status)) {
    *status = kStatusComponentCheckFailed;
    return false;
  }
  return true;
}

bool IncUpdtMergeInx(uint32_t updateId, uint32_t roadSelector, const wchar_t* productFolder,
                     const wchar_t* downloadFolder, const wchar_t* updateFolder, unsigned* status) {
  if (!LogPrepare(productFolder)) return false;
  // Both roads log under the Internet road's name.
  OperationLog log(L"IncUpdtMergeInxForInternet");
  // A missing folder or status pointer, and every stop of the safeguards,
  // end the merge with the caller's status untouched.
  if (!productFolder || !downloadFolder || !updateFolder || !status) return false;
  UpdateFolderLock lock;
  if (!LockUpdateFolder(&lock, updateFolder, status)) return false;
  // The downloaded files that the families read are deleted only once every
  // family and the component check have succeeded.
  InputConsumption inputs;
  IncUpdtLogVersion(productFolder, downloadFolder, updateFolder);
  int mode = ReadScanVersionMode(productFolder);
  uint32_t keepRunning = 1;
  if (RefreshHostExecutable(productFolder, downloadFolder, updateFolder, mode, &keepRunning) &&
      keepRunning == 0)
    return false;
  uint32_t attempted = 0;
  if (AdoptUpdateConfiguration(productFolder, updateFolder, &attempted) || attempted == 1)
    return false;
  ChooseScannerVariant(productFolder, updateFolder);
  if (!ResetOldVersionReports(productFolder)) return false;
  if (!MergeInxFamilies(updateId, roadSelector, productFolder, downloadFolder, updateFolder,
                        status)) {
    log.Print(L"IncUpdtMergeInx (Internet) failed : %d", static_cast<int>(*status));
    return false;
  }
  // Downloaded incremental files that cannot be deleted are left, as ever.
  inputs.Commit();
  ClearMergeReportFlags();
  return true;
}

}  // namespace vorq
