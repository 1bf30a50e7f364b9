#pragma once

// The Apxx layout, a downloaded list of exclusions, and the exclusion items
// that the families kept in parts receive: sorted by (key, id) so that the
// exclusions of one part stand together, then searched by binary search.

#include <cstddef>
#include <cstdint>

#include "common/le_field.h"
#include "inx/inx_frame.h"

namespace vorq {

#pragma pack(push, 1)
// One stored exclusion.
struct ApxxRecord {
  LeU32 id;   // identity of the record to remove
  LeU32 key;  // key of that record: its range key selects the part
};
#pragma pack(pop)
static_assert(sizeof(ApxxRecord) == 8);

// One exclusion in memory. An exclusion array is one std::malloc'd
// allocation owned by whoever receives it.
struct ApxxItem {
  uint32_t id;
  uint32_t key;
};
static_assert(sizeof(ApxxItem) == 8);

constexpr uint32_t kApxxBlockRecords = 4096;

// The frame of Apxx files: the owner text is not examined.
extern const InxFamily kApxxFamily;

// In-place heapsorts of an exclusion array: by (key, id), and by id alone
// (how a part merge searches the slice of its part).
void ApxxSortByKeyId(ApxxItem* items, size_t count);
void ApxxSortById(ApxxItem* items, size_t count);

// Copies the records of every node of the list (each node holding records
// of the ApxxRecord layout: an id, then a key), in list order and file
// order, into one new array and sorts it ascending by (key, id); duplicates
// stay, next to each other. False when the array cannot be allocated;
// `*items` is null when there are no records.
template <typename Record>
bool ApxxItemsFromList(const InxDataList<Record>* list, ApxxItem** items, uint32_t* count) {
  static_assert(sizeof(Record) == sizeof(ApxxRecord));
  *items = nullptr;
  *count = 0;
  uint64_t total = 0;
  for (const InxData<Record>* n = list->head.get(); n; n = n->next.get()) total += n->recordCount();
  if (total == 0) return true;
  // The count is handed on in 32 bits.
  if (total > UINT32_MAX) return false;
  OwnedArray<ApxxItem> out;
  if (!out.Allocate(static_cast<size_t>(total))) return false;
  size_t at = 0;
  for (const InxData<Record>* n = list->head.get(); n; n = n->next.get())
    for (const Record& r : n->records) out[at++] = ApxxItem{r.id.get(), r.key.get()};
  ApxxSortByKeyId(out.data(), at);
  *items = out.release();
  *count = static_cast<uint32_t>(at);
  return true;
}

// The slice of an array sorted by (key, id) whose range keys lie in
// [firstRangeKey, lastRangeKey]: `*begin` is its first index, the result its
// length (found by binary search on both ends).
size_t ApxxRangeSlice(const ApxxItem* items, size_t count, uint16_t firstRangeKey,
                      uint16_t lastRangeKey, size_t* begin);

// Whether an array sorted by id holds `id` (binary search).
bool ApxxHasId(const ApxxItem* items, size_t count, uint32_t id);

}  // namespace vorq
