#pragma once

// The in-place heapsort of the merges. Which of several records with equal
// keys ends up first is part of what a merge writes, so every merge sorts with
// this one and never with a library sort: the stored indexes depend on it.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/owned_array.h"

namespace vorq {

// Sorts `n` records ascending by `less`. Sift-down moves to the right child
// when its key is greater than the left one's, and stops as soon as the
// record being placed is not below the larger child.
template <typename T, typename Less>
void ContractHeapSort(T* records, size_t n, Less less) {
  auto siftDown = [records, &less](T x, size_t i, size_t m) {
    for (size_t j = 2 * i + 1; j < m; j = 2 * i + 1) {
      if (j + 1 < m && less(records[j], records[j + 1])) ++j;
      if (!less(x, records[j])) break;
      records[i] = records[j];
      i = j;
    }
    records[i] = x;
  };
  if (n < 2) return;
  for (size_t i = n / 2; i-- > 0;) siftDown(records[i], i, n);
  for (size_t m = n - 1; m >= 1; --m) {
    T x = records[m];
    records[m] = records[0];
    siftDown(x, 0, m);
  }
}

// The order of ContractHeapSort, found faster where it is the only one: when
// no two records tie under `less`, every sort gives the same ascending order,
// so an introsort finds it; a tie puts the records back as they came and
// leaves the order to the heapsort. Without memory for the copy that takes
// them back, the heapsort runs at once.
template <typename T, typename Less>
void ContractSort(T* records, size_t n, Less less) {
  if (n < 2) return;
  OwnedArray<T> start;
  if (!start.Allocate(n)) {
    ContractHeapSort(records, n, less);
    return;
  }
  std::memcpy(start.data(), records, n * sizeof(T));
  std::sort(records, records + n, less);
  for (size_t i = 1; i < n; ++i) {
    if (!less(records[i - 1], records[i])) {
      std::memcpy(records, start.data(), n * sizeof(T));
      ContractHeapSort(records, n, less);
      return;
    }
  }
}

}  // namespace vorq
