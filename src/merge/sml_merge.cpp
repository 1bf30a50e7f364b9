#include "merge/sml_merge.h"

#include <cstring>
#include <utility>

#include "common/owned_array.h"
#include "common/status.h"
#include "inx/inx_file.h"
#include "inx/sml_index.h"
#include "merge/merge_update.h"
#include "merge/part_merge.h"
#include "merge/sml_merge_core.h"

namespace vorq {
namespace {

uint32_t EntryId(SmlEntryRef e) {
  return e.id();
}
SmlEntryRef EntryAt(SmlEntryRef e) {
  return e;
}
bool EntryKeyIdLess(SmlEntryRef a, SmlEntryRef b) {
  uint32_t ka = a.key(), kb = b.key();
  return ka != kb ? ka < kb : a.id() < b.id();
}

// The entries of a file read whole, each named where it lies in the file's
// buffer; 1007 when there is no room for them.
bool EntryRefs(const SMLInxData& file, OwnedArray<SmlEntryRef>* out, unsigned* status) {
  if (!out->Allocate(file.count, status)) return false;
  for (uint32_t i = 0; i < file.count; ++i) (*out)[i] = file.entries[i];
  return true;
}

// The SML entries and part files in the walk of the families kept in parts.
// A downloaded file's result holds its entries' names as its records and the
// file's buffer as the bytes they refer into.
class SmlPartPolicy : public PartFiles {
 public:
  using Record = SmlEntryRef;
  static uint32_t Key(SmlEntryRef e) { return e.key(); }
  static uint32_t Id(SmlEntryRef e) { return e.id(); }
  static bool ReadStep(const wchar_t* path, void*, InxData<SmlEntryRef>* out, unsigned* status) {
    SMLInxData read;
    if (!SMLGetInxData(path, kInxRoleDownloaded, &read, status)) return false;
    if (read.count == 0) return true;
    if (!EntryRefs(read, &out->records, status)) return false;
    out->held = std::move(read.buffer);
    return true;
  }

  using PartFiles::PartFiles;
  ~SmlPartPolicy() { ReleasePart(); }

  bool CreateZero(const ApexMetaRecord& meta) {
    return CreateZeroPart(meta, SMLCreateZeroClientInx);
  }
  bool ReadPart(const ApexMetaRecord& meta, const SmlEntryRef** entries, uint32_t* count) {
    wchar_t path[kPathCapacity];
    if (!PartPath(productFolder_, meta, path)) return false;
    if (!SMLGetInxData(path, kInxRoleWritten, &part_, status_) ||
        !EntryRefs(part_, &entries_, status_))
      return false;
    *entries = entries_.data();
    *count = part_.count;
    return true;
  }
  // The part's buffer stays until its new parts are written: their entries
  // refer into it.
  void ReleasePart() {
    entries_.reset();
    SMLInxDataRelease(&part_);
  }
  struct Room : GatheredPart<SmlEntryRef> {
    SmlEncoded encoded;
  };
  static constexpr PartWriteFailure kOnFailedWrite = PartWriteFailure::kOutOfMemory;
  bool Gather(const PartShares<SmlEntryRef>& shares, Room* room, unsigned* status) const {
    return GatherPart(
        productFolder_, updateFolder_, desc_, &shares, [](SmlEntryRef e) { return EntryAt(e); },
        [](SmlEntryRef e) { return EntryId(e); },
        [](SmlEntryRef a, SmlEntryRef b) { return EntryKeyIdLess(a, b); }, room, status);
  }
  static bool Encode(Room* room, unsigned*) {
    return SmlEncodeEntries(room->slots.data(), room->count, &room->encoded);
  }
  static bool Write(Room* room, unsigned* status) {
    return SMLWriteEncoded(room->path, room->encoded, status);
  }

 private:
  SMLInxData part_;
  OwnedArray<SmlEntryRef> entries_;
};

}  // namespace

bool SMLMergeInx(uint32_t updateId, const UpdateSeriesList* series, const wchar_t* productFolder,
                 const wchar_t* downloadFolder, const wchar_t* updateFolder,
                 const InxFamilyPartDesc* desc, const ApxxItem* items, uint32_t itemCount,
                 unsigned* status) {
  return PartMergeInx<SmlPartPolicy>(updateId, series, productFolder, downloadFolder, updateFolder,
                                     desc, items, itemCount, status);
}

bool SMLWriteInxFromInxDataList(uint32_t /*updateId*/, const wchar_t* productFolder,
                                const wchar_t* updateFolder, const InxFamilyPartDesc* desc,
                                const PartShares<SmlEntryRef>* shares, unsigned* status) {
  SmlPartPolicy family(productFolder, updateFolder, desc, status);
  SmlPartPolicy::Room room;
  return WritePartNow(family, shares, &room, status);
}

// The payload: a word not read here, the counts d and a, d ascending deleted
// ids, a plain entries whose data offsets count from the payload's start,
// and their data scrambled as one block. The payload is worked on in a copy
// of its own, since the entries are made self-relative and the data plain.
bool CSmlMerge::Merge(const wchar_t* sourcePath, uint32_t /*sourceCapacity*/,
                      const wchar_t* targetPath, uint32_t /*targetCapacity*/, const uint8_t* data,
                      uint32_t dataLength, unsigned* status) {
  if (!sourcePath || !targetPath || !data || !status || dataLength == 0) return false;
  *status = kStatusOk;
  // Everything the counts declare, and every added entry's data, must lie
  // inside the payload before any of it is used; an empty block is never
  // read, whatever its offset.
  IdPatchView patch;
  if (!SmlCheckPatch(ByteView(data, dataLength), &patch)) {
    *status = kStatusCorrupt;
    return false;
  }
  OwnedArray<uint8_t> payload;
  if (!payload.Allocate(dataLength)) return false;
  std::memcpy(payload.data(), data, dataLength);
  SmlEntryTable added;
  ByteView deleted;
  SmlOpenPatch(MutableByteView(payload.data(), dataLength), patch, &added, &deleted);

  SMLInxData file;
  if (!SMLLoadInx(sourcePath, &file, status)) return false;
  // The deleted ids must remove exactly d entries: a deleted id the file
  // lacks, or one it holds twice, makes the patch corrupt and nothing is
  // written, even when every entry would be deleted.
  OwnedArray<SmlEntryRef> entries;
  uint32_t count = 0;
  bool ok = patch.deletedCount <= file.count;
  const uint64_t total = ok ? uint64_t{file.count} - patch.deletedCount + patch.addedCount : 0;
  bool allocated = true;
  if (total > 0) allocated = ok = entries.Allocate(static_cast<size_t>(total));
  if (ok)
    ok = ApplyIdPatchTaking(file.entries, file.count, deleted, patch.deletedCount, added,
                            patch.addedCount, entries.data(), &count, EntryAt, EntryId);
  const bool corrupt = !ok && allocated;
  if (ok) {
    ContractSort(entries.data(), count, EntryKeyIdLess);
    ok = SMLSaveEntries(targetPath, entries.data(), count, status);
  }
  SMLInxDataRelease(&file);
  *status = corrupt ? kStatusCorrupt : kStatusOk;
  return ok;
}

}  // namespace vorq
