/*
 * Merges new records and exclusions into the Apexcfc part files, and applies component patches to
 * a single index file. PartMergeInx and WritePartNow work through ApexcfcPartPolicy, whose Gather,
 * Encode and Write steps pass one Room along. Both kinds of merge seal their records with
 * ApexcfcSealRecords just before writing, but an update computes each CRC while a patch carries it
 * over.
 */
#include "merge/apexcfc_merge.h"

#include <cstdlib>

#include "common/owned_array.h"
#include "common/status.h"
#include "inx/apexcfc_index.h"
#include "inx/inx_file.h"
#include "merge/apexcfc_merge_core.h"
#include "merge/merge_update.h"
#include "merge/part_merge.h"

namespace vorq {
namespace {

// The Apexcfc records and part files in the walk of the families kept in
// parts.
class ApexcfcPartPolicy : public PartFiles {
 public:
  using Record = ApexcfcRecord;
  static uint32_t Key(const ApexcfcRecord& r) { return r.key.get(); }
  static uint32_t Id(const ApexcfcRecord& r) { return r.id.get(); }
  static bool ReadStep(const wchar_t* path, void*, InxData<ApexcfcRecord>* out, unsigned* status) {
    return ApexcfcGetInxData(path, kInxRoleDownloaded, out, status);
  }

  using PartFiles::PartFiles;
  ~ApexcfcPartPolicy() { ReleasePart(); }

  bool CreateZero(const ApexMetaRecord& meta) { return CreateZeroPart(meta, ApexcfcCreateZeroInx); }
  bool ReadPart(const ApexMetaRecord& meta, const ApexcfcRecord** records, uint32_t* count) {
    wchar_t path[kPathCapacity];
    if (!PartPath(productFolder_, meta, path)) return false;
    // The reader fills part_ directly, so the pointer and count given out below refer to memory
    // that ReleasePart frees.
    if (!ApexcfcGetInxData(path, kInxRoleWritten, &part_, status_)) return false;
    *records = part_.records.data();
    *count = part_.recordCount();
    return true;
  }
  void ReleasePart() { InxDataRelease(&part_); }
  // Every record written here gets the CRC of its stored form; the status
  // of a failed write is the writer's.
  struct Room : GatheredPart<ApexcfcRecord> {
    // Set by Encode and read by Write, since the checksum it carries is known once the records are
    // sealed.
    InxHeader header;
  };
  static constexpr PartWriteFailure kOnFailedWrite = PartWriteFailure::kWriterStatus;
  bool Gather(const PartShares<ApexcfcRecord>& shares, Room* room, unsigned* status) const {
    // Records are taken over unchanged, matched by id and sorted by (key, id): key 1 with id 9
    // comes before key 2 with id 3, and the id decides between equal keys.
    return GatherPart(
        productFolder_, updateFolder_, desc_, &shares, [](const ApexcfcRecord& r) { return r; },
        [](const ApexcfcRecord& r) { return ApexcfcId(r); },
        [](const ApexcfcRecord& a, const ApexcfcRecord& b) { return ApexcfcKeyIdLess(a, b); }, room,
        status);
  }
  // Sealing changes the slots in place, so they are no longer plain records afterwards. It must
  // run once, after Gather has sorted them and before Write. It reports no failure, so the status
  // goes unused.
  static bool Encode(Room* room, unsigned*) {
    room->header = ApexcfcSealRecords(room->slots.data(), room->count, ApexcfcCrcMode::kCompute);
    return true;
  }
  static bool Write(Room* room, unsigned* status) {
    return ApexcfcWriteInx(room->path, &room->header, room->count, room->slots.data(), status);
  }

 private:
  InxData<ApexcfcRecord> part_;
};

}  // namespace

bool ApexcfcMergeInx(uint32_t updateId, const UpdateSeriesList* series,
                     const wchar_t* productFolder, const wchar_t* downloadFolder,
                     const wchar_t* updateFolder, const InxFamilyPartDesc* desc,
                     const ApxxItem* items, uint32_t itemCount, unsigned* status) {
  return PartMergeInx<ApexcfcPartPolicy>(updateId, series, productFolder, downloadFolder,
                                         updateFolder, desc, items, itemCount, status);
}

bool ApexcfcWriteInxFromInxDataList(uint32_t /*updateId*/, const wchar_t* productFolder,
                                    const wchar_t* updateFolder, const InxFamilyPartDesc* desc,
                                    const PartShares<ApexcfcRecord>* shares, unsigned* status) {
  // The same policy as in the full merge, set up for a single part; it and the room are gone on
  // return.
  ApexcfcPartPolicy family(productFolder, updateFolder, desc, status);
  ApexcfcPartPolicy::Room room;
  return WritePartNow(family, shares, &room, status);
}

bool CApexCFCMerge::Merge(const wchar_t* sourcePath, uint32_t /*sourceCapacity*/,
                          const wchar_t* targetPath, uint32_t /*targetCapacity*/,
                          const uint8_t* data, uint32_t dataLength, unsigned* status) {
  // Refused before *status is touched, so a caller that sees false here finds its old status
  // value.
  if (!sourcePath || !targetPath || !data || !status || dataLength == 0) return false;
  *status = kStatusOk;
  // The save step takes the records as non-const because sealing overwrites them; nothing may read
  // them as plain records after it.
  return MergeByIdPatch<ApexcfcRecord>(
      data, dataLength,
      [&](ApexcfcRecord** records, uint32_t* count) {
        return ApexcfcLoadInx(sourcePath, records, count, status);
      },
      [&](ApexcfcRecord* records, uint32_t count) {
        // A patched record keeps the CRC it came with.
        InxHeader header = ApexcfcSealRecords(records, count, ApexcfcCrcMode::kCarry);
        return ApexcfcSaveInx(targetPath, &header, count, records, status);
      },
      ApexcfcId, ApexcfcKeyIdLess, status);
}

}  // namespace vorq
