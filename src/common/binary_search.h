#pragma once

// The one binary search of the library: every lookup in a sorted array of
// records, keys or slots goes through it.

#include <cstddef>

namespace vorq {

// The first index in [0, count) whose item is not below the key, or count
// when every item is; `belowAt(i)` tells whether the item at index i sorts
// below the key. The items must be ordered so that those below come first.
template <typename BelowAt>
size_t LowerBoundIndex(size_t count, BelowAt belowAt) {
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (belowAt(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The same over an array, `below(items[i])` telling the order.
template <typename T, typename Below>
size_t LowerBound(const T* items, size_t count, Below below) {
  return LowerBoundIndex(count, [&](size_t i) { return below(items[i]); });
}

// Whether the sorted items hold one whose key `keyOf` gives is `key`.
template <typename T, typename Key, typename KeyOf>
bool SortedContains(const T* items, size_t count, const Key& key, KeyOf keyOf) {
  size_t at = LowerBound(items, count, [&](const T& item) { return keyOf(item) < key; });
  return at < count && keyOf(items[at]) == key;
}

}  // namespace vorq
