#pragma once

// The record work shared by the merges of the families kept as part files
// (Apex, Apexcfc, SML), over memory: the walk of the installed and the new
// meta records that decides which parts are rewritten and what each one
// receives, the gathering of one part's records (installed minus exclusions,
// new records that are neither excluded nor already installed), and the
// patch of deleted ids and added records of the component merges. A family
// gives only its record type and its file operations.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/binary_search.h"
#include "common/byte_view.h"
#include "common/heap_sort.h"
#include "common/le_field.h"
#include "common/owned_array.h"
#include "common/status.h"
#include "inx/apex_format.h"
#include "inx/apxx_format.h"

namespace vorq {

// The first index of a range-key-sorted sequence whose range key is at least
// `rangeKey` (binary search); `rangeKeyOf(items[i])` gives the range key.
template <typename T, typename RangeKeyOf>
size_t FirstAtOrAboveRangeKey(const T* items, size_t count, uint32_t rangeKey,
                              RangeKeyOf rangeKeyOf) {
  return LowerBound(items, count, [&](const T& item) { return rangeKeyOf(item) < rangeKey; });
}

// From `*at`, passes over the items whose range key lies below `first` and
// takes the run of those in [first, last]; `*at` ends at the first item past
// the run, where the next range's scan goes on. Returns the run's start in
// `*begin` and its length.
template <typename T, typename RangeKeyOf>
size_t TakeRangeRun(const T* items, size_t count, size_t* at, uint16_t first, uint16_t last,
                    RangeKeyOf rangeKeyOf, size_t* begin) {
  size_t i = *at;
  while (i < count && rangeKeyOf(items[i]) < first) ++i;
  *begin = i;
  while (i < count && rangeKeyOf(items[i]) <= last) ++i;
  *at = i;
  return i - *begin;
}

// A bitmap over a hash of a few ids: an id it does not hold is none of them,
// found without a search.
class IdBitmap {
 public:
  IdBitmap() { std::memset(bits_, 0, sizeof bits_); }
  void Add(uint32_t id) {
    const uint32_t h = Hash(id);
    bits_[h / 64] |= uint64_t{1} << (h % 64);
  }
  bool MayHold(uint32_t id) const {
    const uint32_t h = Hash(id);
    return (bits_[h / 64] >> (h % 64) & 1) != 0;
  }

 private:
  static constexpr unsigned kBits = 15;
  static uint32_t Hash(uint32_t id) { return (id * 0x9E3779B1u) >> (32 - kBits); }
  uint64_t bits_[(size_t{1} << kBits) / 64];
};

// The ids of a range's exclusions, sorted by id, with their bitmap in front:
// the ids of most records are found absent there.
class ExcludedIds {
 public:
  ExcludedIds(const ApxxItem* sorted, size_t count) : items_(sorted), count_(count) {
    for (size_t i = 0; i < count_; ++i) bitmap_.Add(items_[i].id);
  }
  bool Has(uint32_t id) const {
    return count_ != 0 && bitmap_.MayHold(id) && ApxxHasId(items_, count_, id);
  }

 private:
  const ApxxItem* items_;
  size_t count_;
  IdBitmap bitmap_;
};

// The records one part is written from: its installed records whose id is not
// excluded (sorted by id), then every new record, in the given order, whose id
// is neither excluded nor that of a kept installed record. New records are not
// compared with each other. `excluded` is sorted by id in place; `out` holds
// room for installed + new slots, and `take` turns a record into a slot (a
// copy or a pointer). Returns the number of slots filled.
template <typename Slot, typename Record, typename Take, typename IdOf>
size_t GatherPartRecords(const Record* installed, size_t installedCount, const Record* const* fresh,
                         size_t freshCount, ApxxItem* excluded, size_t excludedCount, Slot* out,
                         Take take, IdOf idOf) {
  ApxxSortById(excluded, excludedCount);
  const ExcludedIds isExcluded(excluded, excludedCount);
  size_t kept = 0;
  for (size_t i = 0; i < installedCount; ++i) {
    Slot s = take(installed[i]);
    if (!isExcluded.Has(idOf(s))) out[kept++] = s;
  }
  ContractSort(out, kept, [&idOf](const Slot& a, const Slot& b) { return idOf(a) < idOf(b); });
  size_t total = kept;
  for (size_t j = 0; j < freshCount; ++j) {
    Slot s = take(*fresh[j]);
    uint32_t id = idOf(s);
    if (isExcluded.Has(id)) continue;
    // The installed record wins over a new one of the same id.
    if (SortedContains(out, kept, id, idOf)) continue;
    out[total++] = s;
  }
  return total;
}

// The records of GatherPartRecords already in their written order, ascending
// by `less` (key, id), found without sorting where that order is the only
// one. An installed part is kept in (key, id) order and the new records come
// in that order, so when neither holds two records that tie under `less`,
// and no kept installed record ties with a kept new one, the one ascending
// order of the gathered records is the merge of the two runs: every sort,
// the merges' heapsort too, gives it. Then `out` receives it and `*count` the
// number of records; otherwise (a tie, a run out of order, no memory for the
// id lookup) the result is false, `out` holds nothing to keep, and the
// caller gathers and sorts as the contract says. `out` holds room for
// installed + new slots; `excluded` is sorted by id in place.
template <typename Slot, typename Record, typename Take, typename IdOf, typename Less>
bool GatherPartRecordsInOrder(const Record* installed, size_t installedCount,
                              const Record* const* fresh, size_t freshCount, ApxxItem* excluded,
                              size_t excludedCount, Slot* out, Take take, IdOf idOf, Less less,
                              size_t* count) {
  ApxxSortById(excluded, excludedCount);
  const ExcludedIds isExcluded(excluded, excludedCount);
  // The kept installed records at the front, in file order, each above the
  // one before.
  size_t kept = 0;
  for (size_t i = 0; i < installedCount; ++i) {
    Slot s = take(installed[i]);
    if (isExcluded.Has(idOf(s))) continue;
    if (kept != 0 && !less(out[kept - 1], s)) return false;
    out[kept++] = s;
  }
  // The new records that are not excluded, by id, to find those whose id a
  // kept installed record holds (the installed record wins): one pass over
  // the installed records, each looked up among the few new ones.
  OwnedArray<uint64_t> byId;  // id << 32 | position among the new records
  OwnedArray<uint8_t> dropped;
  if (freshCount > UINT32_MAX || !byId.Allocate(freshCount) || !dropped.Allocate(freshCount))
    return false;
  size_t candidates = 0;
  for (size_t j = 0; j < freshCount; ++j) {
    uint32_t id = idOf(take(*fresh[j]));
    dropped[j] = isExcluded.Has(id);
    if (!dropped[j]) byId[candidates++] = uint64_t{id} << 32 | j;
  }
  if (candidates != 0 && kept != 0) {
    std::sort(byId.data(), byId.data() + candidates);
    const uint32_t lowest = static_cast<uint32_t>(byId[0] >> 32);
    const uint32_t highest = static_cast<uint32_t>(byId[candidates - 1] >> 32);
    IdBitmap candidateIds;
    for (size_t k = 0; k < candidates; ++k) candidateIds.Add(static_cast<uint32_t>(byId[k] >> 32));
    for (size_t i = 0; i < kept; ++i) {
      uint32_t id = idOf(out[i]);
      if (id < lowest || id > highest || !candidateIds.MayHold(id)) continue;
      for (size_t at = LowerBoundIndex(candidates, [&](size_t k) { return (byId[k] >> 32) < id; });
           at < candidates && (byId[at] >> 32) == id; ++at)
        dropped[static_cast<uint32_t>(byId[at])] = 1;
    }
  }
  // The kept new records, each above the one before.
  size_t added = 0, last = 0;
  for (size_t j = 0; j < freshCount; ++j) {
    if (dropped[j]) continue;
    if (added != 0 && !less(take(*fresh[last]), take(*fresh[j]))) return false;
    last = j;
    ++added;
  }
  // The two runs merged from the back: the installed run is read below
  // where the merge writes, so it is never overwritten before it is read.
  const size_t total = kept + added;
  size_t i = kept, w = total, j = freshCount;
  while (added != 0) {
    while (dropped[j - 1]) --j;
    Slot b = take(*fresh[j - 1]);
    if (i != 0 && less(b, out[i - 1])) {
      out[--w] = out[--i];
      continue;
    }
    if (i != 0 && !less(out[i - 1], b)) return false;  // a tie: the heapsort's order decides
    out[--w] = b;
    --j;
    --added;
  }
  *count = total;
  return true;
}

// What one part file is written from: the new meta record that names it,
// the installed records of its share of the range, the new records of that
// share (in (key, id) order) and the exclusions of the whole range, which the
// writer sorts by id in place.
template <typename Record>
struct PartShares {
  const ApexMetaRecord* meta = nullptr;
  const Record* installed = nullptr;
  uint32_t installedCount = 0;
  const Record* const* fresh = nullptr;
  uint32_t freshCount = 0;
  ApxxItem* items = nullptr;
  uint32_t itemCount = 0;
};

// What the walk goes over: the installed meta records (I) and the new ones
// (N), the new records sorted by (key, id), the exclusions sorted by (key,
// id), room for `itemCount` exclusions in `scratch`, and whether parts are
// installed at all.
template <typename Record>
struct PartWalkInput {
  const ApexMetaRecord* installed = nullptr;
  uint32_t installedCount = 0;
  const ApexMetaRecord* metas = nullptr;
  uint32_t metaCount = 0;
  const Record* const* fresh = nullptr;
  uint32_t freshCount = 0;
  const ApxxItem* items = nullptr;
  uint32_t itemCount = 0;
  ApxxItem* scratch = nullptr;
  bool hasParts = true;
};

// The walk's input over containers that have data() and size(): the
// installed and new meta records, pointers to the new records, the
// exclusions and the room for them.
template <typename Record, typename Metas, typename Fresh, typename Items, typename Scratch>
PartWalkInput<Record> PartWalkInputOver(const Metas& installed, const Metas& metas,
                                        const Fresh& fresh, const Items& items, Scratch& scratch,
                                        bool hasParts) {
  PartWalkInput<Record> walk;
  walk.installed = installed.data();
  walk.installedCount = static_cast<uint32_t>(installed.size());
  walk.metas = metas.data();
  walk.metaCount = static_cast<uint32_t>(metas.size());
  walk.fresh = fresh.data();
  walk.freshCount = static_cast<uint32_t>(fresh.size());
  walk.items = items.data();
  walk.itemCount = static_cast<uint32_t>(items.size());
  walk.scratch = scratch.data();
  walk.hasParts = hasParts;
  return walk;
}

// What the walk asks of a family, per part:
//   using Record;                        the family's record
//   static uint32_t Key(const Record&);  its 32-bit key
//   bool CreateZero(const ApexMetaRecord& fresh);
//   bool ReadPart(const ApexMetaRecord& installed, const Record** records, uint32_t* count);
//   void ReleasePart();                  what ReadPart gave, after the part's writes
//   bool WritePart(const PartShares<Record>& shares);
// A false from any of them ends the walk; the family keeps its status.
enum class PartWalkResult {
  kDone,      // every part that changed was written
  kMismatch,  // the metas disagree: a structural failure without a status
  kFailed,    // a family operation failed
};

// Walks the installed meta records (I) and the new ones (N) together. An
// installed range may be split into consecutive new parts: the first keeps
// its part number and first range key, the last ends on its last range key.
// A part whose range receives no new record and no exclusion and is not
// split is left as installed (created empty when nothing is installed). A
// part that changes is read once (when installed) and divided among its new
// parts by range key. `fresh` holds the new records sorted by (key, id),
// `items` the exclusions sorted by (key, id); `scratch` has room for
// `itemCount` items and receives each range's exclusions, so that the
// caller's array stays as given.
template <typename Ops>
PartWalkResult WalkPartMetas(const PartWalkInput<typename Ops::Record>& walk, Ops& ops) {
  using Record = typename Ops::Record;
  const ApexMetaRecord* const installed = walk.installed;
  const uint32_t installedCount = walk.installedCount;
  const ApexMetaRecord* const metas = walk.metas;
  const uint32_t metaCount = walk.metaCount;
  const Record* const* const fresh = walk.fresh;
  const uint32_t freshCount = walk.freshCount;
  const ApxxItem* const items = walk.items;
  const uint32_t itemCount = walk.itemCount;
  ApxxItem* const scratch = walk.scratch;
  const bool hasParts = walk.hasParts;
  auto freshRange = [](const Record* r) { return uint32_t{ApexRangeKey(Ops::Key(*r))}; };
  auto recordRange = [](const Record& r) { return uint32_t{ApexRangeKey(Ops::Key(r))}; };
  uint32_t i = 0, n = 0;
  for (; i < installedCount && n < metaCount; ++i) {
    const ApexMetaRecord& in = installed[i];
    const uint16_t first = in.firstRangeKey.get(), last = in.lastRangeKey.get();
    if (metas[n].partNumber.get() != in.partNumber.get() || metas[n].firstRangeKey.get() != first)
      return PartWalkResult::kMismatch;
    size_t itemBegin = 0;
    size_t itemRun = ApxxRangeSlice(items, itemCount, first, last, &itemBegin);
    size_t freshBegin = FirstAtOrAboveRangeKey(fresh, freshCount, first, freshRange);
    size_t freshEnd =
        last < first ? freshBegin
                     : FirstAtOrAboveRangeKey(fresh, freshCount, uint32_t{last} + 1, freshRange);
    if (metas[n].lastRangeKey.get() == last && itemRun == 0 && freshEnd == freshBegin) {
      if (!hasParts && !ops.CreateZero(metas[n])) return PartWalkResult::kFailed;
      ++n;
      continue;
    }
    if (itemRun) std::memcpy(scratch, items + itemBegin, itemRun * sizeof(ApxxItem));
    const Record* part = nullptr;
    uint32_t partCount = 0;
    if (hasParts && !ops.ReadPart(in, &part, &partCount)) return PartWalkResult::kFailed;
    size_t freshAt = freshBegin, partAt = 0;
    bool closed = false;
    for (bool firstShare = true; n < metaCount && !closed; firstShare = false, ++n) {
      const ApexMetaRecord& meta = metas[n];
      const uint16_t metaLast = meta.lastRangeKey.get();
      // A new part that reaches past the installed range would take records
      // of the next installed part.
      if (metaLast > last) break;
      size_t freshStart = freshBegin, freshRun = freshEnd - freshBegin;
      size_t partStart = 0, partRun = partCount;
      if (!(firstShare && metaLast == last)) {
        const uint16_t metaFirst = meta.firstRangeKey.get();
        freshRun =
            TakeRangeRun(fresh, freshEnd, &freshAt, metaFirst, metaLast, freshRange, &freshStart);
        partRun =
            TakeRangeRun(part, partCount, &partAt, metaFirst, metaLast, recordRange, &partStart);
      }
      const PartShares<Record> shares{&meta,
                                      part ? part + partStart : nullptr,
                                      static_cast<uint32_t>(partRun),
                                      fresh + freshStart,
                                      static_cast<uint32_t>(freshRun),
                                      scratch,
                                      static_cast<uint32_t>(itemRun)};
      if (!ops.WritePart(shares)) {
        ops.ReleasePart();
        return PartWalkResult::kFailed;
      }
      closed = metaLast == last;
    }
    ops.ReleasePart();
    if (!closed) return PartWalkResult::kMismatch;
  }
  return i == installedCount && n == metaCount ? PartWalkResult::kDone : PartWalkResult::kMismatch;
}

// A component patch of deleted ids and added records applied to the records
// of one file: the installed records whose id is not deleted (binary search
// over the ascending ids), in file order, then the added ones. The deleted ids
// must remove exactly `deletedCount` installed records: a patch that names an
// id the file lacks, or one that the file holds twice, disagrees with what it
// removes and is refused, so that the result is always the installed records
// minus those removed plus those added. `out` has room for `installedCount` -
// `deletedCount` + `addedCount` records (none when that is 0).
// Returns the number of records written in `*written`.
// `take` turns a record into what `out` holds (a copy or a pointer), and
// `idOf` reads the id of what it holds.
// The installed records: anything that yields record i as installed[i]. The
// deleted ids of a patch: a typed array, or the patch's bytes of ascending
// 32-bit words read where they lie. Added records likewise: a typed array,
// the patch's bytes of plain records copied out one by one, or what a
// family's PatchRecordAt reads out of its own layout.
inline uint32_t PatchIdAt(const LeU32* ids, size_t i) {
  return ids[i].get();
}
inline uint32_t PatchIdAt(ByteView ids, size_t i) {
  return LoadLeU32(ids.data() + 4 * i);
}
template <typename Record>
const Record& PatchRecordAt(const Record* records, size_t i, Record*) {
  return records[i];
}
template <typename Record>
const Record& PatchRecordAt(ByteView records, size_t i, Record* scratch) {
  std::memcpy(scratch, records.data() + i * sizeof(Record), sizeof(Record));
  return *scratch;
}

template <typename Slot, typename Installed, typename Deleted, typename Added, typename Take,
          typename IdOf>
bool ApplyIdPatchTaking(const Installed& installed, uint32_t installedCount, Deleted deleted,
                        uint32_t deletedCount, const Added& added, uint32_t addedCount, Slot* out,
                        uint32_t* written, Take take, IdOf idOf) {
  using Record = std::remove_cvref_t<decltype(installed[0])>;
  if (deletedCount > installedCount) return false;
  const uint32_t keep = installedCount - deletedCount;
  auto isDeleted = [deleted, deletedCount](uint32_t id) {
    size_t at = LowerBoundIndex(deletedCount, [&](size_t i) { return PatchIdAt(deleted, i) < id; });
    return at < deletedCount && PatchIdAt(deleted, at) == id;
  };
  uint32_t kept = 0;
  for (uint32_t i = 0; i < installedCount; ++i) {
    Slot s = take(installed[i]);
    if (isDeleted(idOf(s))) continue;
    if (kept == keep) return false;
    out[kept++] = s;
  }
  if (kept != keep) return false;
  Record scratch;
  for (uint32_t j = 0; j < addedCount; ++j) out[kept + j] = take(PatchRecordAt(added, j, &scratch));
  *written = kept + addedCount;
  return true;
}
template <typename Record, typename Deleted, typename Added, typename IdOf>
bool ApplyIdPatch(const Record* installed, uint32_t installedCount, Deleted deleted,
                  uint32_t deletedCount, Added added, uint32_t addedCount, Record* out,
                  uint32_t* written, IdOf idOf) {
  return ApplyIdPatchTaking(
      installed, installedCount, deleted, deletedCount, added, addedCount, out, written,
      [](const Record& r) { return r; }, idOf);
}

// An id patch's layout after its counts: `deletedCount` ascending 32-bit ids
// and `addedCount` plain records of `recordSize` bytes, both inside `data`
// from `offset`. False when the data is shorter than what the counts
// declare; nothing of it is read then.
struct IdPatchView {
  uint32_t deletedCount = 0;
  uint32_t addedCount = 0;
  ByteView deleted;  // deletedCount ascending 32-bit ids
  const uint8_t* added = nullptr;
};
inline bool ReadIdPatch(const uint8_t* data, size_t length, size_t offset, uint32_t deletedCount,
                        uint32_t addedCount, size_t recordSize, IdPatchView* out) {
  uint64_t deletedBytes = uint64_t{deletedCount} * 4;
  uint64_t addedBytes = uint64_t{addedCount} * recordSize;  // both below 2^40
  if (offset > length || deletedBytes > length - offset ||
      addedBytes > length - offset - deletedBytes)
    return false;
  out->deletedCount = deletedCount;
  out->addedCount = addedCount;
  out->deleted = ByteView(data + offset, static_cast<size_t>(deletedBytes));
  out->added = data + offset + deletedBytes;
  return true;
}

// The component merge of one part file by an id patch: the patch's layout
// checked against its counts before any of it is read, the file's records
// loaded with `load(&records, &count)` (malloc'd), the patch applied,
// the result sorted by `less` and handed to `save(records, count)`, whose
// result is the merge's. A patch shorter than its counts declare, or one
// whose deletions are not what its ids remove, is corrupt (1012) and nothing
// is saved; a failed allocation fails without a status of its own.
template <typename Record, typename Load, typename Save, typename IdOf, typename Less>
bool MergeByIdPatch(const uint8_t* data, uint32_t dataLength, Load load, Save save, IdOf idOf,
                    Less less, unsigned* status) {
  IdPatchView patch;
  if (dataLength < 8 || !ReadIdPatch(data, dataLength, 8, LoadLeU32(data), LoadLeU32(data + 4),
                                     sizeof(Record), &patch)) {
    *status = kStatusCorrupt;
    return false;
  }
  OwnedArray<Record> records;
  uint32_t count = 0;
  bool ok = false;
  {
    Record* loaded = nullptr;
    uint32_t installedCount = 0;
    if (!load(&loaded, &installedCount)) return false;
    OwnedArray<Record> installed;
    installed.Adopt(loaded, installedCount);
    ok = patch.deletedCount <= installedCount;
    if (!ok) *status = kStatusCorrupt;
    const uint64_t total =
        ok ? uint64_t{installedCount} - patch.deletedCount + patch.addedCount : 0;
    if (ok) ok = records.Allocate(static_cast<size_t>(total));
    if (ok && !ApplyIdPatch(loaded, installedCount, patch.deleted, patch.deletedCount,
                            ByteView(patch.added, size_t{patch.addedCount} * sizeof(Record)),
                            patch.addedCount, records.data(), &count, idOf)) {
      *status = kStatusCorrupt;
      ok = false;
    }
  }
  if (!ok) return false;
  ContractSort(records.data(), count, less);
  return save(records.data(), count);
}

}  // namespace vorq
