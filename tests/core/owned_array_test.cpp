// The owning array and the one binary search that the merges and readers
// share.

#include "common/owned_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/binary_search.h"

namespace vorq {
namespace {

TEST(OwnedArray, AnAllocationThatCannotBeHadEndsIn1007AndHoldsNothing) {
  OwnedArray<uint32_t> a;
  ASSERT_TRUE(a.Allocate(4));
  EXPECT_EQ(a.size(), 4u);
  unsigned status = 0;
  // More items than memory can address: refused before any allocation, and
  // what was held is gone.
  EXPECT_FALSE(a.Allocate(SIZE_MAX / sizeof(uint32_t) + 1, &status));
  EXPECT_EQ(status, static_cast<unsigned>(kStatusOutOfMemory));
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.size(), 0u);
  // Null status pointers are allowed.
  EXPECT_FALSE(a.Allocate(SIZE_MAX, nullptr));
}

TEST(OwnedArray, EmptyZeroedAdoptedAndReleased) {
  OwnedArray<uint64_t> a;
  ASSERT_TRUE(a.Allocate(0));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.begin(), a.end());

  ASSERT_TRUE(a.AllocateZeroed(1000));
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](uint64_t v) { return v == 0; }));

  // What a reader allocated is taken over, and handed on again whole.
  auto* raw = static_cast<uint64_t*>(std::malloc(3 * sizeof(uint64_t)));
  ASSERT_NE(raw, nullptr);
  raw[2] = 7;
  a.Adopt(raw, 3);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(a[2], 7u);
  OwnedArray<uint64_t> b = std::move(a);
  EXPECT_EQ(b.size(), 3u);
  // What was moved from holds nothing, its count included.
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.data(), nullptr);
  a = std::move(b);
  EXPECT_TRUE(b.empty());
  b = std::move(a);
  uint64_t* handed = b.release();
  EXPECT_EQ(handed, raw);
  EXPECT_TRUE(b.empty());
  std::free(handed);
}

TEST(OwnedArray, ResizeKeepsWhatWasHeldAndAFailedOneChangesNothing) {
  OwnedArray<uint32_t> a;
  ASSERT_TRUE(a.Resize(2));
  a[0] = 5;
  a[1] = 6;
  ASSERT_TRUE(a.Resize(100000));
  EXPECT_EQ(a.size(), 100000u);
  EXPECT_EQ(a[0], 5u);
  EXPECT_EQ(a[1], 6u);
  uint32_t* before = a.data();
  EXPECT_FALSE(a.Resize(SIZE_MAX / sizeof(uint32_t) + 1));
  EXPECT_EQ(a.data(), before);
  EXPECT_EQ(a.size(), 100000u);
  ASSERT_TRUE(a.Resize(0));
  EXPECT_EQ(a.data(), nullptr);
}

TEST(BinarySearch, FindsWhatTheStandardLowerBoundFinds) {
  const std::vector<std::vector<uint32_t>> arrays = {
      {}, {5}, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2, 2}, {1, 3, 3, 3, 9, 9, 12}};
  for (const auto& v : arrays) {
    for (uint32_t key = 0; key <= 13; ++key) {
      size_t expected = std::lower_bound(v.begin(), v.end(), key) - v.begin();
      EXPECT_EQ(LowerBound(v.data(), v.size(), [key](uint32_t x) { return x < key; }), expected);
      EXPECT_EQ(SortedContains(v.data(), v.size(), key, [](uint32_t x) { return x; }),
                std::binary_search(v.begin(), v.end(), key));
    }
  }
}

}  // namespace
}  // namespace vorq
