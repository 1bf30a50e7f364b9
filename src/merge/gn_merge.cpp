#include "merge/gn_merge.h"

#include <cstdlib>
#include <cstring>

#include "catalogue/update_version.h"
#include "common/log.h"
#include "common/owned_array.h"
#include "common/report.h"
#include "common/status.h"
#include "common/text.h"
#include "inx/gn_index.h"
#include "inx/inx_file.h"
#include "merge/gn_merge_core.h"
#include "merge/merge_update.h"
#include "platform/file.h"

namespace vorq {
namespace {

// Site code of the corruption report when the installed index cannot be
// copied into updateFolder.
constexpr uint32_t kSiteGnCopyFailed = 116;

// Reads one Gn file and moves its records to the tail of the list.
bool AppendGnFile(const wchar_t* path, int32_t role, InxDataList* list, unsigned* status) {
  InxData data;
  if (!GnGetInxData(path, role, &data, status)) return false;
  if (!InxDataListAppend(list, &data)) {
    InxDataRelease(&data);
    *status = kStatusAddToListFailed;
    return false;
  }
  return true;
}

bool ReadDownloadedGn(const wchar_t* path, void*, InxData* out, unsigned* status) {
  return GnGetInxData(path, kInxRoleDownloaded, out, status);
}

}  // namespace

bool GnCheckCopyRequiredFiles(uint32_t updateId, const wchar_t* productFolder,
                              const wchar_t* updateFolder, const InxFamilyRangeDesc* desc,
                              unsigned* status) {
  OperationLog log(L"GnCheckCopyRequiredFiles");
  if (!productFolder || !updateFolder || !desc || !status) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  uint32_t reached = 0;
  if (!IsInstalledVersionAtLeast(updateId, productFolder, updateFolder, desc->baseMajor,
                                 desc->baseMinor, &reached, status))
    return false;
  wchar_t source[kPathCapacity], target[kPathCapacity];
  if (!desc->indexFileName ||
      !PathJoin(productFolder, desc->indexFileName, source, kPathCapacity) ||
      !PathJoin(updateFolder, desc->indexFileName, target, kPathCapacity)) {
    *status = kStatusPathOrNewerInstalled;
    return false;
  }
  if (!reached) return GnCreateZeroInx(target, status);
  if (!platform::CopyFileTo(source, target, false)) {
    uint32_t error = platform::LastError();
    log.Print(L"CopyFile failed : %d", static_cast<int>(error));
    log.Print(L"Source file : %ls", source);
    log.Print(L"Target file : %ls", target);
    ReportInxCorrupt(kSiteGnCopyFailed, kInxRoleInstalled);
    *status = kStatusCopyFailed;
    return false;
  }
  return true;
}

bool GnWriteInxFromInxDataList(const wchar_t* path, const InxDataList* list, unsigned* status) {
  if (!path || !list || !status) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  if (!list->head) return true;
  uint64_t total = 0;
  for (const InxData* n = list->head; n; n = n->next) total += n->recordCount;
  OwnedArray<GnRecord> records;
  // The count block holds the count in 32 bits, and the array must be
  // addressable: beyond either it is memory we cannot have.
  if (total > UINT32_MAX || !records.Allocate(static_cast<size_t>(total))) {
    *status = kStatusOutOfMemory;
    return false;
  }
  size_t at = 0;
  for (const InxData* n = list->head; n; n = n->next) {
    if (n->recordCount == 0) continue;
    std::memcpy(records.data() + at, n->records, size_t{n->recordCount} * sizeof(GnRecord));
    at += n->recordCount;
  }
  auto kept = static_cast<uint32_t>(GnSortUnique(records.data(), records.size()));
  GnCountBlock block = GnMakeCountBlock(records.data(), kept);
  uint32_t checksum = InxEncodeArea(kGnFamily, reinterpret_cast<uint8_t*>(records.data()), kept);
  InxHeader header = InxMakeHeader(kGnFamily, checksum);
  return GnWriteInx(path, &header, &block, kept ? records.data() : nullptr, status);
}

bool GnMergeInx(uint32_t updateId, const UpdateSeriesList* series, const wchar_t* productFolder,
                const wchar_t* downloadFolder, const wchar_t* updateFolder,
                const InxFamilyRangeDesc* desc, unsigned* status) {
  if (!series || !productFolder || !downloadFolder || !updateFolder || !desc || !status) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  if (!GnCheckCopyRequiredFiles(updateId, productFolder, updateFolder, desc, status)) {
    *status = kStatusCopyFailed;
    return false;
  }
  wchar_t working[kPathCapacity];
  if (!PathJoin(updateFolder, desc->indexFileName, working, kPathCapacity)) {
    *status = kStatusPathOrNewerInstalled;
    return false;
  }
  InxDataList list;
  if (!AppendGnFile(working, kInxRoleInstalled, &list, status)) return false;
  if (!InxReadStepFiles(series, desc->baseMajor, desc->baseMinor, desc->incrementalPattern,
                        updateFolder, ReadDownloadedGn, nullptr, &list, status)) {
    InxDataListRelease(&list);
    return false;
  }
  if (!PathJoin(updateFolder, desc->indexFileName, working, kPathCapacity)) {
    InxDataListRelease(&list);
    *status = kStatusPathOrNewerInstalled;
    return false;
  }
  bool ok = GnWriteInxFromInxDataList(working, &list, status);
  InxDataListRelease(&list);
  return ok;
}

bool CGenInxMerge::Merge(const wchar_t* sourcePath, uint32_t /*sourceCapacity*/,
                         const wchar_t* targetPath, uint32_t /*targetCapacity*/,
                         const uint8_t* data, uint32_t dataLength, unsigned* status) {
  if (!sourcePath || !targetPath || !data || !status || dataLength == 0) return false;
  *status = kStatusOk;
  // Everything the head declares must be there before any of it is read.
  GenPatch patch;
  if (!GenReadPatch(ByteView(data, dataLength), &patch)) {
    *status = kStatusCorrupt;
    return false;
  }
  OwnedArray<const uint8_t*> added;
  if (!added.Allocate(patch.addCount, status)) return false;
  if (!GenWalkAdded(patch, added.data())) {
    *status = kStatusCorrupt;
    return false;
  }
  GenMergeOutput out;
  GenMergeFailure why;
  bool merged = false;
  {
    uint8_t* area = nullptr;
    uint8_t** installed = nullptr;
    uint32_t installedLength = 0, installedCount = 0;
    if (!GenLoadInx(sourcePath, &area, &installed, &installedLength, &installedCount, status))
      return false;
    OwnedArray<uint8_t> heldArea;
    OwnedArray<uint8_t*> heldInstalled;
    heldArea.Adopt(area, installedLength);
    heldInstalled.Adopt(installed, installedCount);
    merged = GenMergeRecords(patch, added.data(), installed, installedCount, installedLength, &out,
                             &why);
  }
  if (!merged) {
    // A patch that would delete what it does not name is corrupt; the old
    // file stays, since nothing is written.
    if (why == GenMergeFailure::kCountsDisagree) *status = kStatusCorrupt;
    return false;
  }
  uint32_t checksum = 0;
  if (out.count != 0 && !GenEncodeArea(out.area.data(), out.length, out.count, &checksum))
    return false;
  InxHeader header = InxMakeHeader(kGnFamily, checksum);
  GenCountBlock block;
  std::memset(&block, 0, sizeof block);
  block.recordCount.set(out.count);
  return GenSaveInx(targetPath, &header, &block, out.area.data(), out.length, status);
}

}  // namespace vorq
