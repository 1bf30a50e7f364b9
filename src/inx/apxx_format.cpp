#include "inx/apxx_format.h"

#include <cstdlib>
#include <cstring>

#include "common/binary_search.h"
#include "common/heap_sort.h"
#include "common/owned_array.h"

namespace vorq {

const InxFamily kApxxFamily = {
    .magic = "APEE",
    .owner = nullptr,
    .headerLength = sizeof(InxHeader),
    .countBlockLength = 4,
    .recordSize = sizeof(ApxxRecord),
    .exempt = {},
    .blockRecords = kApxxBlockRecords,
    .validatorName = nullptr,  // only read, never written here
    .sites = {.readerSize = 141, .readerChecksum = 140},
    .validatorChecksumStatus = 0,
};

namespace {

// The first index whose range key is at least `rangeKey`.
size_t FirstAtOrAbove(const ApxxItem* items, size_t count, uint32_t rangeKey) {
  return LowerBound(items, count,
                    [rangeKey](const ApxxItem& i) { return (i.key >> 16) < rangeKey; });
}

}  // namespace

void ApxxSortByKeyId(ApxxItem* items, size_t count) {
  ContractSort(items, count, [](const ApxxItem& a, const ApxxItem& b) {
    return a.key != b.key ? a.key < b.key : a.id < b.id;
  });
}

void ApxxSortById(ApxxItem* items, size_t count) {
  ContractSort(items, count, [](const ApxxItem& a, const ApxxItem& b) { return a.id < b.id; });
}

bool ApxxItemsFromList(const InxDataList* list, ApxxItem** items, uint32_t* count) {
  *items = nullptr;
  *count = 0;
  uint64_t total = 0;
  for (const InxData* n = list->head; n; n = n->next) total += n->recordCount;
  if (total == 0) return true;
  // The count is handed on in 32 bits.
  if (total > UINT32_MAX) return false;
  OwnedArray<ApxxItem> out;
  if (!out.Allocate(static_cast<size_t>(total))) return false;
  size_t at = 0;
  for (const InxData* n = list->head; n; n = n->next) {
    const auto* r = static_cast<const uint8_t*>(n->records);
    for (uint32_t i = 0; i < n->recordCount; ++i, r += sizeof(ApxxRecord))
      out[at++] = ApxxItem{LoadLeU32(r), LoadLeU32(r + 4)};
  }
  ApxxSortByKeyId(out.data(), at);
  *items = out.release();
  *count = static_cast<uint32_t>(at);
  return true;
}

size_t ApxxRangeSlice(const ApxxItem* items, size_t count, uint16_t firstRangeKey,
                      uint16_t lastRangeKey, size_t* begin) {
  size_t first = FirstAtOrAbove(items, count, firstRangeKey);
  *begin = first;
  if (lastRangeKey < firstRangeKey) return 0;
  size_t end = FirstAtOrAbove(items, count, uint32_t{lastRangeKey} + 1);
  return end - first;
}

bool ApxxHasId(const ApxxItem* items, size_t count, uint32_t id) {
  return SortedContains(items, count, id, [](const ApxxItem& i) { return i.id; });
}

}  // namespace vorq
