#include "merge/apex_merge.h"

#include <cstdlib>

#include "common/status.h"
#include "inx/apex_index.h"
#include "inx/inx_file.h"
#include "merge/merge_update.h"
#include "merge/part_merge.h"

namespace vorq {
namespace {

uint32_t ApexId(const ApexRecord& r) {
  return r.id.get();
}
uint32_t PatchCount(const uint8_t* data, size_t offset) {
  return reinterpret_cast<const LeU32*>(data + offset)->get();
}

// The Apex records and part files in the walk of the families kept in parts.
class ApexPartPolicy : public PartFiles {
 public:
  using Record = ApexRecord;
  static uint32_t Key(const ApexRecord& r) { return r.key.get(); }
  static uint32_t Id(const ApexRecord& r) { return r.id.get(); }
  static bool ReadStep(const wchar_t* path, void*, InxData* out, unsigned* status) {
    return ApexGetServerInxData(path, kInxRoleDownloaded, out, status);
  }

  using PartFiles::PartFiles;
  ~ApexPartPolicy() { ReleasePart(); }

  bool CreateZero(const ApexMetaRecord& meta) {
    wchar_t path[kPathCapacity];
    if (!PartPath(updateFolder_, meta, path)) return false;
    return ApexCreateZeroClientInx(path, status_);
  }
  bool ReadPart(const ApexMetaRecord& meta, const ApexRecord** records, uint32_t* count) {
    wchar_t path[kPathCapacity];
    if (!PartPath(productFolder_, meta, path)) return false;
    if (!ApexGetClientInxData(path, kInxRoleWritten, &part_, count, status_)) return false;
    *records = part_;
    return true;
  }
  void ReleasePart() {
    std::free(part_);
    part_ = nullptr;
  }
  bool WritePart(const ApexMetaRecord& meta, const ApexRecord* installed, uint32_t count,
                 const ApexRecord* const* fresh, uint32_t freshCount, ApxxItem* items,
                 uint32_t itemCount) {
    return ApexMergeClientPart(productFolder_, updateFolder_, desc_, &meta, installed, count, fresh,
                               freshCount, items, itemCount, status_);
  }

 private:
  ApexRecord* part_ = nullptr;
};

}  // namespace

bool ApexMergeInx(uint32_t updateId, const UpdateSeriesList* series, const wchar_t* productFolder,
                  const wchar_t* downloadFolder, const wchar_t* updateFolder,
                  const InxFamilyPartDesc* desc, const ApxxItem* items, uint32_t itemCount,
                  unsigned* status) {
  return PartMergeInx<ApexPartPolicy>(updateId, series, productFolder, downloadFolder, updateFolder,
                                      desc, items, itemCount, status);
}

bool ApexMergeClientPart(const wchar_t* productFolder, const wchar_t* updateFolder,
                         const InxFamilyPartDesc* desc, const ApexMetaRecord* meta,
                         const ApexRecord* installed, uint32_t installedCount,
                         const ApexRecord* const* fresh, uint32_t freshCount, ApxxItem* items,
                         uint32_t itemCount, unsigned* status) {
  if (!productFolder || !updateFolder || !desc || !meta || !status ||
      (!installed && installedCount) || (!fresh && freshCount) || (!items && itemCount)) {
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  return WriteGatheredPart<ApexRecord>(
      updateFolder, desc, meta, installed, installedCount, fresh, freshCount, items, itemCount,
      [](const ApexRecord& r) { return r; }, ApexId, ApexKeyIdLess, ApexWriteClientRecords, status);
}

bool CApexMerge::Merge(const wchar_t* sourcePath, uint32_t /*sourceCapacity*/,
                       const wchar_t* targetPath, uint32_t /*targetCapacity*/, const uint8_t* data,
                       uint32_t dataLength, unsigned* status) {
  if (!sourcePath || !targetPath || !data || !status || dataLength == 0) return false;
  *status = kStatusOk;
  // Everything the counts declare must be there before any of it is read.
  if (dataLength < 8) return false;
  IdPatchView patch;
  if (!ReadIdPatch(data, dataLength, 8, PatchCount(data, 0), PatchCount(data, 4),
                   sizeof(ApexRecord), &patch))
    return false;
  ApexRecord* installed = nullptr;
  uint32_t installedCount = 0;
  if (!ApexLoadClientInx(sourcePath, &installed, &installedCount, status)) return false;
  uint64_t room = uint64_t{installedCount} + patch.addedCount;
  ApexRecord* records = nullptr;
  uint32_t count = 0;
  bool ok = patch.deletedCount <= room;
  if (ok && room > patch.deletedCount) {
    uint64_t total = room - patch.deletedCount;
    ok = (records = static_cast<ApexRecord*>(std::malloc(total * sizeof(ApexRecord)))) != nullptr &&
         ApplyIdPatch(installed, installedCount, patch.deleted, patch.deletedCount,
                      reinterpret_cast<const ApexRecord*>(patch.added), patch.addedCount, false,
                      records, &count, ApexId);
  }
  std::free(installed);
  if (ok) {
    ContractHeapSort(records, count, ApexKeyIdLess);
    ok = ApexSaveClientRecords(targetPath, records, count, status);
  }
  std::free(records);
  return ok;
}

}  // namespace vorq
