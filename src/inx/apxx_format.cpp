/*
 * Describes the frame of the exclusion files and keeps exclusion arrays in the two orders their
 * searches need. An array sorted by (key, id) can be cut to the slice for a span of range keys.
 * That slice must then be sorted by id alone before ApxxHasId can search it.
 */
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
  // The range key is the upper half of the key, so 0x00051234 falls under 5. An array ascending by
  // whole key is ascending by this half too, which the search relies on.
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

size_t ApxxRangeSlice(const ApxxItem* items, size_t count, uint16_t firstRangeKey,
                      uint16_t lastRangeKey, size_t* begin) {
  size_t first = FirstAtOrAbove(items, count, firstRangeKey);
  *begin = first;
  // With reversed bounds the end could lie before the start, and the unsigned difference would
  // wrap.
  if (lastRangeKey < firstRangeKey) return 0;
  // Widened before adding one: 65535 becomes 65536, which no range key reaches, so the slice runs
  // to the end of the array.
  size_t end = FirstAtOrAbove(items, count, uint32_t{lastRangeKey} + 1);
  return end - first;
}

bool ApxxHasId(const ApxxItem* items, size_t count, uint32_t id) {
  return SortedContains(items, count, id, [](const ApxxItem& i) { return i.id; });
}

}  // namespace vorq
