#include "merge/gn_merge_core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/heap_sort.h"
#include "gn_case.h"
#include "inx_pack.h"

namespace vorq {
namespace {

using pack::Bytes;

std::vector<uint8_t> Stamps(const std::vector<GnRecord>& records) {
  std::vector<uint8_t> out;
  for (const GnRecord& r : records) out.push_back(static_cast<uint8_t>(r.plainWord.get()));
  return out;
}

// Records tell apart by their plain word.
GnRecord Tagged(uint32_t key, uint16_t tag) {
  return pack::MakeGnRecord(key, static_cast<uint8_t>(tag), tag);
}

TEST(GnSortUnique, EqualKeysKeepTheRecordTheHeapsortPutsFirst) {
  // Two records of key 5, the working copy's first: the incremental one wins.
  std::vector<GnRecord> two{Tagged(5, 1), Tagged(5, 2)};
  EXPECT_EQ(GnSortUnique(two.data(), two.size()), 1u);
  EXPECT_EQ(two[0].plainWord.get(), 2);
  // A, B, C of key 5 sort to B, C, A: B is kept.
  std::vector<GnRecord> three{Tagged(5, 'A'), Tagged(5, 'B'), Tagged(5, 'C')};
  std::vector<GnRecord> order = three, sorted = three;
  ContractHeapSort(order.data(), order.size(),
                   [](const GnRecord& a, const GnRecord& b) { return a.key.get() < b.key.get(); });
  EXPECT_EQ(Stamps(order), (std::vector<uint8_t>{'B', 'C', 'A'}));
  EXPECT_EQ(Stamps(pack::ExpectedGnMergeRecords({three})), std::vector<uint8_t>{'B'});
  EXPECT_EQ(GnSortUnique(sorted.data(), sorted.size()), 1u);
  EXPECT_EQ(sorted[0].plainWord.get(), 'B');
}

TEST(GnSortUnique, AgreesWithThePublishersMergeOnManyDuplicates) {
  for (uint32_t seed : {1u, 2u, 3u, 77u}) {
    std::vector<std::vector<GnRecord>> inputs{
        pack::GnSortedUnique(pack::GnRandomRecords(3000, 6000, seed, 0))};
    for (uint8_t f = 1; f <= 5; ++f)
      inputs.push_back(pack::GnRandomRecords(400 + seed, 6000, seed * 10 + f, f));
    std::vector<GnRecord> all;
    for (const auto& in : inputs) all.insert(all.end(), in.begin(), in.end());
    size_t kept = GnSortUnique(all.data(), all.size());
    std::vector<GnRecord> expected = pack::ExpectedGnMergeRecords(inputs);
    ASSERT_EQ(kept, expected.size()) << seed;
    EXPECT_EQ(std::memcmp(all.data(), expected.data(), kept * sizeof(GnRecord)), 0) << seed;
    for (size_t i = 1; i < kept; ++i) ASSERT_LT(all[i - 1].key.get(), all[i].key.get());
  }
  std::vector<GnRecord> none;
  EXPECT_EQ(GnSortUnique(none.data(), 0), 0u);
}

TEST(GnMergeOrder, KeepsTheRecordsOfTheContractHeapsortWithAndWithoutRepeatedKeys) {
  struct Case {
    uint32_t count;
    uint32_t keySpace;       // 0: every key distinct, spread over all 32 bits
    uint32_t installed = 0;  // first this many distinct keys in ascending order
    // Every key multiplied by one odd number, which keeps equal keys equal and
    // distinct ones distinct, so that all fall in the one class of keys that
    // the order samples for repeats: too many for the sample to decide.
    bool bunched = false;
  };
  const Case cases[] = {{0, 0},
                        {1, 0},
                        {2, 0},
                        {47, 0},
                        {48, 0},
                        {49, 0},
                        {5000, 0},
                        {70000, 0},
                        {1, 1},
                        {2, 1},
                        {3, 2},
                        {100, 3},
                        {5000, 40},
                        {5000, 4900},
                        {70000, 200000},
                        {70000, 1u << 31},
                        // The heap's last level full, one short of it, one over.
                        {255, 64},
                        {256, 64},
                        {257, 64},
                        {4095, 4096},
                        {4096, 1000},
                        {4097, 8},
                        {65535, 1u << 16},
                        {65536, 300},
                        {65537, 1u << 20},
                        // An installed index in key order, alone (keys close together and
                        // distinct) or with one or more daily files over its keys.
                        {5000, 1, 5000},
                        {5001, 10000, 5000},
                        {70001, 140000, 70000},
                        {60000, 100002, 50000},
                        {131071, 240002, 120000},
                        // Around the size from which the heap's subtrees are built on
                        // threads of their own, and a heap of two such sizes.
                        {131072, 1u << 16},
                        {131073, 200002, 100000},
                        {262145, 4000},
                        {70000, 200000, 0, true},
                        {140000, 200000, 0, true},
                        {5000, 1, 5000, true}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    std::vector<GnRecord> input;
    if (c.keySpace == 0) {
      // Distinct keys in shuffled order, the extremes among them.
      for (uint32_t i = 0; i < c.count; ++i)
        input.push_back(pack::MakeGnRecord(i == 0   ? 0
                                           : i == 1 ? 0xFFFFFFFFu
                                                    : i * 2654435761u,
                                           static_cast<uint8_t>(i), static_cast<uint16_t>(i)));
      std::vector<GnRecord> shuffle = pack::GnRandomRecords(c.count, 1u << 30, seed, 0);
      for (size_t i = c.count; i > 1; --i)
        std::swap(input[i - 1], input[shuffle[i - 1].key.get() % i]);
    } else {
      for (uint32_t i = 0; i < c.installed; ++i) input.push_back(pack::MakeGnRecord(2 * i + 1));
      for (const GnRecord& r : pack::GnRandomRecords(c.count - c.installed, c.keySpace, seed,
                                                     static_cast<uint8_t>(seed)))
        input.push_back(r);
      // Every record told apart, so that another survivor shows.
      for (uint32_t i = 0; i < c.count; ++i) std::memcpy(input[i].payload, &i, sizeof i);
    }
    if (c.bunched)
      for (GnRecord& r : input) r.key.set(r.key.get() * 0x0E8B2F51u);
    ++seed;
    // Today's sort moves the records themselves.
    std::vector<GnRecord> expected = input;
    expected.resize(GnSortUnique(expected.data(), expected.size()));

    std::vector<GnOrderEntry> order(input.size() + 1);
    size_t kept = GnMergeOrder(input.data(), input.size(), order.data());
    ASSERT_EQ(kept, expected.size()) << c.count << " records over " << c.keySpace;
    std::vector<GnRecord> gathered;
    std::vector<bool> seen(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
      uint32_t at = GnOrderPosition(order[i]);
      ASSERT_LT(at, input.size());
      ASSERT_FALSE(seen[at]) << "every record has one entry";
      seen[at] = true;
      EXPECT_EQ(GnOrderKey(order[i]), input[at].key.get());
      if (i < kept) gathered.push_back(input[at]);
    }
    EXPECT_TRUE(kept == 0 ||
                std::memcmp(gathered.data(), expected.data(), kept * sizeof(GnRecord)) == 0)
        << c.count << " records over " << c.keySpace;
    GnCountBlock fromOrder = GnMakeCountBlockFromOrder(order.data(), static_cast<uint32_t>(kept));
    GnCountBlock fromRecords = GnMakeCountBlock(expected.data(), static_cast<uint32_t>(kept));
    EXPECT_EQ(std::memcmp(&fromOrder, &fromRecords, sizeof fromOrder), 0);

    // The heapsort over entries puts every record, dropped ones too, where
    // the heapsort over the records puts it.
    std::vector<GnRecord> sorted = input;
    ContractHeapSort(sorted.data(), sorted.size(), [](const GnRecord& a, const GnRecord& b) {
      return a.key.get() < b.key.get();
    });
    for (size_t i = 0; i < input.size(); ++i) order[i] = GnOrderEntry{input[i].key.get()} << 32 | i;
    GnHeapSortOrder(order.data(), input.size());
    size_t differ = 0;
    for (size_t i = 0; i < input.size(); ++i)
      differ += std::memcmp(&input[GnOrderPosition(order[i])], &sorted[i], sizeof(GnRecord)) != 0;
    EXPECT_EQ(differ, 0u) << c.count << " records over " << c.keySpace;
  }
}

// The merge orders the records as it reads them, scrambled: their keys read
// through GnStoredKey give the order of the plain records.
TEST(GnMergeOrder, RecordsInTheirStoredFormGiveTheOrderOfThePlainOnes) {
  struct Case {
    uint32_t count, keySpace;  // keySpace 0: distinct keys, found by the radix sort
  } cases[] = {{0, 0}, {1, 0}, {5000, 0}, {70000, 0}, {2, 1}, {5000, 40}, {70000, 200000}};
  for (const Case& c : cases) {
    std::vector<GnRecord> plain;
    if (c.keySpace == 0) {
      for (uint32_t i = 0; i < c.count; ++i) plain.push_back(pack::MakeGnRecord(i * 2654435761u));
    } else {
      plain = pack::GnRandomRecords(c.count, c.keySpace, c.count, 1);
    }
    std::vector<GnRecord> stored = plain;
    InxEncodeArea(kGnFamily, reinterpret_cast<uint8_t*>(stored.data()), stored.size());
    for (size_t i = 0; i < plain.size(); ++i)
      ASSERT_EQ(GnStoredKey(stored[i]), plain[i].key.get()) << i;
    std::vector<GnOrderEntry> expected(plain.size() + 1), order(plain.size() + 1);
    const size_t keptExpected = GnMergeOrder(plain.data(), plain.size(), expected.data());
    const size_t kept = GnMergeOrder(stored.data(), stored.size(), order.data(), true);
    EXPECT_EQ(kept, keptExpected) << c.count << " over " << c.keySpace;
    EXPECT_EQ(order, expected) << c.count << " over " << c.keySpace;
  }
  // Every byte value in every place of the key.
  for (uint32_t b = 0; b < 256; ++b) {
    const uint32_t key = b | (255 - b) << 8 | (b ^ 0x5A) << 16 | (b * 7 & 0xFF) << 24;
    GnRecord r = pack::MakeGnRecord(key);
    InxEncodeArea(kGnFamily, reinterpret_cast<uint8_t*>(&r), 1);
    EXPECT_EQ(GnStoredKey(r), key) << b;
  }
}

TEST(GnMakeCountBlock, LowestNonZeroAndHighestKey) {
  struct {
    std::vector<uint32_t> keys;
    uint32_t lowest, highest;
  } cases[] = {{{0, 5, 9}, 5, 9}, {{5, 9}, 5, 9}, {{0}, 0, 0}, {{7}, 7, 7}, {{}, 0, 0}};
  for (const auto& c : cases) {
    std::vector<GnRecord> records;
    for (uint32_t k : c.keys) records.push_back(pack::MakeGnRecord(k));
    GnCountBlock b = GnMakeCountBlock(records.data(), static_cast<uint32_t>(records.size()));
    EXPECT_EQ(b.recordCount.get(), c.keys.size());
    EXPECT_EQ(b.lowestKey.get(), c.lowest);
    EXPECT_EQ(b.highestKey.get(), c.highest);
    EXPECT_EQ(b.reserved.get(), 0u);
  }
}

TEST(GenPatch, RefusesWhatItDoesNotHold) {
  Bytes good =
      pack::BuildGenPatch({3}, 50, {pack::MakeGenRecord(4, 41), pack::MakeGenRecord(9, 60)});
  GenPatch patch;
  ASSERT_TRUE(GenReadPatch(ByteView(good.data(), good.size()), &patch));
  const uint8_t* starts[2];
  EXPECT_TRUE(GenWalkAdded(patch, starts));
  EXPECT_EQ(LoadLeU32(starts[1] + 4), 9u);
  // Shorter than declared by one byte, or shorter than its head: refused
  // before anything is read.
  for (size_t size : {good.size() - 1, size_t{15}, size_t{1}})
    EXPECT_FALSE(GenReadPatch(ByteView(good.data(), size), &patch)) << size;
  Bytes hugeCount = good;
  pack::SetU32(hugeCount, 0, 0xFFFFFFFF);
  EXPECT_FALSE(GenReadPatch(ByteView(hugeCount.data(), hugeCount.size()), &patch));

  struct {
    const char* what;
    Bytes bytes;
  } corrupt[] = {
      {"one byte more than its records",
       pack::BuildGenPatch({}, 0, {pack::MakeGenRecord(4, 41)}, 1)},
      {"bytes without records", pack::BuildGenPatch({}, 0, {}, 41)},
      {"no GR mark",
       [] {
         Bytes r = pack::MakeGenRecord(4, 41);
         r[0] = 'X';
         return pack::BuildGenPatch({}, 0, {r});
       }()},
      {"length below 41",
       [] {
         Bytes r = pack::MakeGenRecord(4, 50);
         r[2] = 8;
         return pack::BuildGenPatch({}, 0, {r});
       }()},
      {"length past the area",
       [] {
         Bytes r = pack::MakeGenRecord(4, 50);
         r[2] = 51;
         return pack::BuildGenPatch({}, 0, {r});
       }()},
  };
  for (const auto& c : corrupt) {
    ASSERT_TRUE(GenReadPatch(ByteView(c.bytes.data(), c.bytes.size()), &patch)) << c.what;
    std::vector<const uint8_t*> s(patch.addCount + 1);
    EXPECT_FALSE(GenWalkAdded(patch, s.data())) << c.what;
  }
}

struct Installed {
  std::vector<Bytes> records;
  std::vector<const uint8_t*> starts;
  uint32_t length = 0;
  explicit Installed(std::vector<Bytes> r) : records(std::move(r)) {
    for (const Bytes& b : records) {
      starts.push_back(b.data());
      length += static_cast<uint32_t>(b.size());
    }
  }
};

bool Merge(const Bytes& patchBytes, const Installed& in, Bytes* out,
           GenMergeFailure* why = nullptr) {
  GenPatch patch;
  if (!GenReadPatch(ByteView(patchBytes.data(), patchBytes.size()), &patch)) return false;
  std::vector<const uint8_t*> added(patch.addCount + 1);
  if (!GenWalkAdded(patch, added.data())) return false;
  GenMergeOutput o;
  if (!GenMergeRecords(patch, added.data(), in.starts.data(),
                       static_cast<uint32_t>(in.records.size()), in.length, &o, why))
    return false;
  out->assign(o.area.data(), o.area.data() + o.length);
  return true;
}

TEST(GenMergeRecords, DeletesAddsAndChecksTheDeclarations) {
  Bytes r2 = pack::MakeGenRecord(2, 45, 1), r5 = pack::MakeGenRecord(5, 50, 2),
        r8 = pack::MakeGenRecord(8, 41, 3), a3 = pack::MakeGenRecord(3, 60, 4),
        a9 = pack::MakeGenRecord(9, 42, 5);
  Installed in({r2, r5, r8});
  Bytes out;
  // Nothing deleted or added: the installed records, unchanged.
  ASSERT_TRUE(Merge(pack::BuildGenPatch({}, 0, {}), in, &out));
  Bytes all;
  for (const Bytes& r : {r2, r5, r8}) pack::PutBytes(all, r.data(), r.size());
  EXPECT_EQ(out, all);
  // Delete 5, add 3 and 9: in key order.
  ASSERT_TRUE(Merge(pack::BuildGenPatch({5}, 50, {a3, a9}), in, &out));
  Bytes want;
  for (const Bytes& r : {r2, a3, r8, a9}) pack::PutBytes(want, r.data(), r.size());
  EXPECT_EQ(out, want);
  // Everything deleted.
  ASSERT_TRUE(Merge(pack::BuildGenPatch({2, 5, 8}, 136, {}), in, &out));
  EXPECT_TRUE(out.empty());

  using F = GenMergeFailure;
  struct {
    const char* what;
    Bytes patch;
    F why;
  } refused[] = {
      {"added key installed", pack::BuildGenPatch({}, 0, {pack::MakeGenRecord(5, 41)}),
       F::kKeyInstalled},
      {"added key installed and deleted",
       pack::BuildGenPatch({5}, 50, {pack::MakeGenRecord(5, 50)}), F::kKeyInstalled},
      {"more deletions than records", pack::BuildGenPatch({1, 2, 3, 4}, 0, {}), F::kCountsDisagree},
      {"deleted length beyond the records", pack::BuildGenPatch({2}, 1000, {}), F::kCountsDisagree},
      {"deleted length below what was dropped", pack::BuildGenPatch({5}, 49, {}),
       F::kCountsDisagree},
      {"deleted length above what was dropped", pack::BuildGenPatch({5}, 51, {}),
       F::kCountsDisagree},
      {"a deleted key that is not installed", pack::BuildGenPatch({6}, 50, {}), F::kCountsDisagree},
      {"a key deleted twice", pack::BuildGenPatch({5, 5}, 100, {}), F::kCountsDisagree},
  };
  for (const auto& c : refused) {
    GenMergeFailure why = F::kNone;
    EXPECT_FALSE(Merge(c.patch, in, &out, &why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
}

// A patch whose counts add up to no record deletes only what its keys name:
// 01000000 29000000 00000000 00000000 63000000 names key 99 and 41 bytes, on
// an index whose one record has key 10.
TEST(GenMergeRecords, CountsOfNoRecordDeleteNothingTheyDoNotName) {
  const uint8_t patch[] = {0x01, 0, 0, 0, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x63, 0, 0, 0};
  Installed one({pack::MakeGenRecord(10, 41, 1)});
  Bytes out;
  GenMergeFailure why = GenMergeFailure::kNone;
  EXPECT_FALSE(Merge(Bytes(patch, patch + sizeof patch), one, &out, &why));
  EXPECT_EQ(why, GenMergeFailure::kCountsDisagree);
  // The same counts with the key it holds empty it.
  ASSERT_TRUE(Merge(pack::BuildGenPatch({10}, 41, {}), one, &out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vorq
