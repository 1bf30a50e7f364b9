/*
 * Rewrites Apex part files for a signature update and applies component patches to a single index
 * file. For an update, PartMergeInx drives ApexPartPolicy, which supplies the record type, the
 * file access and the sort order. A part to be written goes through Gather, Encode and Write in
 * that order, all sharing one Room: the gathered slots become an image, and the image is what
 * reaches the file. CApexMerge::Merge bypasses the policy and hands MergeByIdPatch its own load
 * and save steps.
 */
#include "merge/apex_merge.h"

#include <cstdlib>

#include "common/owned_array.h"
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

// The Apex records and part files in the walk of the families kept in parts.
class ApexPartPolicy : public PartFiles {
 public:
  using Record = ApexRecord;
  static uint32_t Key(const ApexRecord& r) { return r.key.get(); }
  static uint32_t Id(const ApexRecord& r) { return r.id.get(); }
  static bool ReadStep(const wchar_t* path, void*, InxData<ApexRecord>* out, unsigned* status) {
    return ApexGetServerInxData(path, kInxRoleDownloaded, out, status);
  }

  using PartFiles::PartFiles;
  ~ApexPartPolicy() { ReleasePart(); }

  bool CreateZero(const ApexMetaRecord& meta) {
    return CreateZeroPart(meta, ApexCreateZeroClientInx);
  }
  // The records handed out belong to part_, so they stay valid until ReleasePart or the next
  // ReadPart.
  bool ReadPart(const ApexMetaRecord& meta, const ApexRecord** records, uint32_t* count) {
    wchar_t path[kPathCapacity];
    if (!PartPath(productFolder_, meta, path)) return false;
    ApexRecord* read = nullptr;
    bool ok = ApexGetClientInxData(path, kInxRoleWritten, &read, count, status_);
    // Adopted before the result is checked, so that an array handed back by a failed read is still
    // owned and released.
    part_.Adopt(read, *count);
    if (!ok) return false;
    *records = part_.data();
    return true;
  }
  void ReleasePart() { part_.reset(); }
  struct Room : GatheredPart<ApexRecord> {
    ApexClientImage image;
  };
  static constexpr PartWriteFailure kOnFailedWrite = PartWriteFailure::kOutOfMemory;
  bool Gather(const PartShares<ApexRecord>& shares, Room* room, unsigned* status) const {
    return GatherPart(
        productFolder_, updateFolder_, desc_, &shares, [](const ApexRecord& r) { return r; },
        [](const ApexRecord& r) { return ApexId(r); },
        [](const ApexRecord& a, const ApexRecord& b) { return ApexKeyIdLess(a, b); }, room, status);
  }
  // The encoder returns no status of its own, so its failure is given one here.
  static bool Encode(Room* room, unsigned* status) {
    if (ApexEncodeClientInx(room->slots.data(), room->count, &room->image)) return true;
    *status = kStatusOutOfMemory;
    return false;
  }
  static bool Write(Room* room, unsigned* status) {
    return ApexWriteClientImage(room->path, room->image, status);
  }

 private:
  OwnedArray<ApexRecord> part_;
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
                         const InxFamilyPartDesc* desc, const PartShares<ApexRecord>* shares,
                         unsigned* status) {
  // The policy and the room live for this one call, so the part's memory goes when it returns.
  ApexPartPolicy family(productFolder, updateFolder, desc, status);
  ApexPartPolicy::Room room;
  return WritePartNow(family, shares, &room, status);
}

bool CApexMerge::Merge(const wchar_t* sourcePath, uint32_t /*sourceCapacity*/,
                       const wchar_t* targetPath, uint32_t /*targetCapacity*/, const uint8_t* data,
                       uint32_t dataLength, unsigned* status) {
  // A null status could not be written to, so these refusals, an empty patch among them, return
  // false and leave *status as it was.
  if (!sourcePath || !targetPath || !data || !status || dataLength == 0) return false;
  *status = kStatusOk;
  return MergeByIdPatch<ApexRecord>(
      data, dataLength,
      [&](ApexRecord** records, uint32_t* count) {
        return ApexLoadClientInx(sourcePath, records, count, status);
      },
      [&](const ApexRecord* records, uint32_t count) {
        return ApexSaveClientRecords(targetPath, records, count, status);
      },
      ApexId, ApexKeyIdLess, status);
}

}  // namespace vorq
