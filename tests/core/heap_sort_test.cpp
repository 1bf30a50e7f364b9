/*
 * Checks that ContractSort leaves records exactly where ContractHeapSort puts them, ties included,
 * by running both over the same pseudo-random input.
 */
#include "common/heap_sort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vorq {
namespace {

// KeyIdLess ignores tag, which holds the input position, so two tied records that trade places
// still show in the byte comparison.
struct Rec {
  uint32_t key, id, tag;
};
bool KeyIdLess(const Rec& a, const Rec& b) {
  return a.key != b.key ? a.key < b.key : a.id < b.id;
}

TEST(ContractSort, GivesTheHeapsortsOrderWithAndWithoutTies) {
  struct Case {
    uint32_t count, keys, ids;  // keys and ids drawn from [0, keys) x [0, ids)
  };
  // In the last row 40000 records share at most 256 * 64 = 16384 key and id pairs, so ties are
  // certain.
  const Case cases[] = {{0, 1, 1},
                        {1, 1, 1},
                        {2, 1, 1},
                        {2, 1, 2},
                        {50, 4, 3},
                        {500, 1000, 1 << 20},
                        {5000, 100, 100},
                        {5000, 1 << 30, 1 << 30},
                        {40000, 16, 1 << 24},
                        {40000, 256, 64}};
  // State of a xorshift generator: the fixed start makes every run draw the same records, and it
  // must not be 0, which would yield only zeros.
  uint32_t state = 7;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (const Case& c : cases) {
    std::vector<Rec> input;
    for (uint32_t i = 0; i < c.count; ++i) input.push_back({next() % c.keys, next() % c.ids, i});
    std::vector<Rec> expected = input, sorted = input;
    ContractHeapSort(expected.data(), expected.size(), KeyIdLess);
    ContractSort(sorted.data(), sorted.size(), KeyIdLess);
    ASSERT_EQ(sorted.size(), expected.size());
    // The tags tell records of equal key and id apart.
    EXPECT_TRUE(sorted.empty() ||
                std::memcmp(sorted.data(), expected.data(), sorted.size() * sizeof(Rec)) == 0)
        << c.count << " records over " << c.keys << " keys and " << c.ids << " ids";
  }
}

}  // namespace
}  // namespace vorq
