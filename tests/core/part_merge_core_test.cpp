// The part walk of the families kept in parts, over memory: which parts are
// rewritten, split, created or left, what each one receives, and the
// gathering and id patch of one part's records.

#include "merge/part_merge_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace vorq {
namespace {

ApexRecord Rec(uint32_t key, uint32_t id) {
  ApexRecord r{};
  r.key = key;
  r.id = id;
  return r;
}
ApexMetaRecord Meta(uint16_t first, uint16_t last, uint16_t part) {
  ApexMetaRecord m{};
  m.familySet = 1;
  m.firstRangeKey = first;
  m.lastRangeKey = last;
  m.partNumber = part;
  return m;
}
std::vector<uint32_t> Ids(const std::vector<ApexRecord>& r) {
  std::vector<uint32_t> out;
  for (const ApexRecord& x : r) out.push_back(x.id.get());
  return out;
}

// Records what the walk asks for: parts read, created empty and written
// (with the ids of their gathered records in (key, id) order).
struct FakeOps {
  using Record = ApexRecord;
  static uint32_t Key(const ApexRecord& r) { return r.key.get(); }
  std::map<uint16_t, std::vector<ApexRecord>> installed;  // by part number
  std::vector<uint16_t> read, created;
  std::map<uint16_t, std::vector<uint32_t>> written;
  bool CreateZero(const ApexMetaRecord& m) {
    created.push_back(m.partNumber.get());
    return true;
  }
  bool ReadPart(const ApexMetaRecord& m, const ApexRecord** r, uint32_t* n) {
    read.push_back(m.partNumber.get());
    auto& v = installed[m.partNumber.get()];
    *r = v.data();
    *n = static_cast<uint32_t>(v.size());
    return true;
  }
  void ReleasePart() {}
  bool WritePart(const PartShares<ApexRecord>& s) {
    std::vector<ApexRecord> out(s.installedCount + s.freshCount);
    size_t count = GatherPartRecords(
        s.installed, s.installedCount, s.fresh, s.freshCount, s.items, s.itemCount, out.data(),
        [](const ApexRecord& r) { return r; }, [](const ApexRecord& r) { return r.id.get(); });
    out.resize(count);
    ContractHeapSort(out.data(), out.size(), ApexKeyIdLess);
    written[s.meta->partNumber.get()] = Ids(out);
    return true;
  }
};

struct Walk {
  std::vector<ApexMetaRecord> installed, metas;
  std::vector<ApexRecord> fresh;  // sorted by (key, id)
  std::vector<ApxxItem> items;    // sorted by (key, id)
  bool hasParts = true;
  PartWalkResult Run(FakeOps& ops) {
    std::vector<const ApexRecord*> pointers;
    for (const ApexRecord& r : fresh) pointers.push_back(&r);
    std::vector<ApxxItem> scratch(items.size());
    return WalkPartMetas(
        PartWalkInputOver<ApexRecord>(installed, metas, pointers, items, scratch, hasParts), ops);
  }
};

TEST(PartWalk, OnlyPartsThatGainOrLoseRecordsAreRewritten) {
  FakeOps ops;
  ops.installed[3] = {Rec(0x00100001, 1), Rec(0x00200001, 2), Rec(0x00300001, 3)};
  ops.installed[4] = {Rec(0x01000001, 4)};
  Walk w;
  w.installed = {Meta(0, 0xFF, 2), Meta(0x100, 0x1FF, 3), Meta(0x200, 0xFFFF, 4)};
  w.metas = w.installed;
  // A new record with an installed id is dropped; an exclusion removes an
  // installed record and keeps a new one of its id out.
  w.fresh = {Rec(0x01000005, 2), Rec(0x01500000, 9), Rec(0x01600000, 3)};
  w.items = {{3, 0x01300000}};
  ASSERT_EQ(w.Run(ops), PartWalkResult::kDone);
  EXPECT_EQ(ops.read, std::vector<uint16_t>{3});
  EXPECT_TRUE(ops.created.empty());
  EXPECT_EQ(ops.written.size(), 1u);
  EXPECT_EQ(ops.written[3], (std::vector<uint32_t>{1, 2, 9}));
  // The caller's exclusions are left in their order.
  EXPECT_EQ(w.items[0].id, 3u);
}

// Part 5 (0x00 to 0xFF) split into part 5 (to 0x7F) and part 9: both written
// from the installed records divided by range key, even when nothing changed.
TEST(PartWalk, ASplitPartIsDividedByRangeKey) {
  FakeOps ops;
  ops.installed[5] = {Rec(0x00100000, 1), Rec(0x007F0000, 2), Rec(0x00800000, 3),
                      Rec(0x00FF0000, 4)};
  Walk w;
  w.installed = {Meta(0, 0xFF, 5), Meta(0x100, 0xFFFF, 6)};
  w.metas = {Meta(0, 0x7F, 5), Meta(0x80, 0xFF, 9), Meta(0x100, 0xFFFF, 6)};
  ASSERT_EQ(w.Run(ops), PartWalkResult::kDone);
  EXPECT_EQ(ops.read, std::vector<uint16_t>{5});
  EXPECT_EQ(ops.written[5], (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(ops.written[9], (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(ops.written.count(6), 0u);
}

// Below the base: every new part is written from new records alone, and a
// part that receives nothing is created empty.
TEST(PartWalk, WithoutInstalledPartsEveryNewPartIsMade) {
  FakeOps ops;
  Walk w;
  w.metas = {Meta(0, 0x0F, 1), Meta(0x10, 0x1F, 2), Meta(0x20, 0xFFFF, 3)};
  w.installed = {Meta(0, 0xFFFF, 1)};  // the made-up one
  w.hasParts = false;
  w.fresh = {Rec(0x00010000, 7), Rec(0x00250000, 8)};
  ASSERT_EQ(w.Run(ops), PartWalkResult::kDone);
  EXPECT_TRUE(ops.read.empty());
  EXPECT_EQ(ops.written[1], std::vector<uint32_t>{7});
  EXPECT_EQ(ops.written[2], std::vector<uint32_t>{});
  EXPECT_EQ(ops.written[3], std::vector<uint32_t>{8});
  // Unchanged and not installed: created empty.
  FakeOps quiet;
  Walk one;
  one.metas = {Meta(0, 0xFFFF, 1)};
  one.installed = one.metas;
  one.hasParts = false;
  ASSERT_EQ(one.Run(quiet), PartWalkResult::kDone);
  EXPECT_EQ(quiet.created, std::vector<uint16_t>{1});
  EXPECT_TRUE(quiet.written.empty());
}

TEST(PartWalk, MetasThatDisagreeFailWithoutWriting) {
  const std::vector<ApexMetaRecord> installed{Meta(0, 0xFF, 5), Meta(0x100, 0x1FF, 6)};
  struct {
    const char* what;
    std::vector<ApexMetaRecord> metas;
  } cases[] = {
      {"another part number", {Meta(0, 0xFF, 7), Meta(0x100, 0x1FF, 6)}},
      {"another first range key", {Meta(1, 0xFF, 5), Meta(0x100, 0x1FF, 6)}},
      {"one more part", {Meta(0, 0xFF, 5), Meta(0x100, 0x1FF, 6), Meta(0x200, 0x2FF, 8)}},
      {"one part less", {Meta(0, 0xFF, 5)}},
      {"split runs out", {Meta(0, 0x7F, 5)}},
      {"split passes the range", {Meta(0, 0x7F, 5), Meta(0x80, 0x10F, 9)}},
  };
  for (const auto& c : cases) {
    FakeOps ops;
    Walk w;
    w.installed = installed;
    w.metas = c.metas;
    w.fresh = {Rec(0x00900000, 1)};
    EXPECT_EQ(w.Run(ops), PartWalkResult::kMismatch) << c.what;
  }
}

TEST(PartGather, TwoNewRecordsOfOneIdAreBothKept) {
  std::vector<ApexRecord> fresh{Rec(0x10, 7), Rec(0x20, 7)};
  const ApexRecord* pointers[] = {&fresh[0], &fresh[1]};
  ApexRecord out[2];
  size_t n = GatherPartRecords(
      static_cast<const ApexRecord*>(nullptr), 0, pointers, 2, static_cast<ApxxItem*>(nullptr), 0,
      out, [](const ApexRecord& r) { return r; }, [](const ApexRecord& r) { return r.id.get(); });
  EXPECT_EQ(n, 2u);
}

// The ordered gathering against the contract's gathering and heapsort, byte
// for byte, on random parts: with and without ties under (key, id), with
// installed parts in and out of order, exclusions, and new records that
// repeat installed ids. Where it declines, the part is gathered and sorted
// as before; where the order is the only one, it must not decline.
TEST(PartGather, InOrderGivesTheHeapsortsRecordsAndDeclinesOnlyWhereTheyCouldDiffer) {
  uint32_t state = 12345;
  auto next = [&state](uint32_t bound) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % bound;
  };
  auto take = [](const ApexRecord& r) { return r; };
  auto idOf = [](const ApexRecord& r) { return r.id.get(); };
  int taken = 0;
  for (int round = 0; round < 600; ++round) {
    const bool ties = round % 3 == 0, sorted = round % 5 != 0;
    const uint32_t keys = ties ? 6 : 1000000, ids = ties ? 4 : 1000000;
    std::vector<ApexRecord> installed(next(60)), fresh(next(12));
    for (ApexRecord& r : installed) r = Rec(next(keys), next(ids));
    for (ApexRecord& r : fresh) r = Rec(next(keys), next(ids));
    // Some new records take an installed record's id under another key.
    for (ApexRecord& r : fresh)
      if (!installed.empty() && next(3) == 0) r.id = installed[next(installed.size())].id.get();
    for (size_t i = 0; i < installed.size(); ++i) installed[i].data1 = static_cast<uint32_t>(i);
    for (size_t j = 0; j < fresh.size(); ++j) fresh[j].data1 = static_cast<uint32_t>(1000 + j);
    if (sorted) std::sort(installed.begin(), installed.end(), ApexKeyIdLess);
    std::sort(fresh.begin(), fresh.end(), ApexKeyIdLess);
    std::vector<const ApexRecord*> pointers;
    for (const ApexRecord& r : fresh) pointers.push_back(&r);
    std::vector<ApxxItem> items(next(4));
    for (ApxxItem& it : items)
      it = installed.empty() || next(2) ? ApxxItem{next(ids), 0}
                                        : ApxxItem{installed[next(installed.size())].id.get(), 0};

    std::vector<ApxxItem> contractItems = items, orderedItems = items;
    std::vector<ApexRecord> contract(installed.size() + fresh.size());
    size_t n =
        GatherPartRecords(installed.data(), installed.size(), pointers.data(), pointers.size(),
                          contractItems.data(), contractItems.size(), contract.data(), take, idOf);
    contract.resize(n);
    ContractHeapSort(contract.data(), contract.size(), ApexKeyIdLess);

    std::vector<ApexRecord> ordered(installed.size() + fresh.size());
    size_t m = 0;
    if (!GatherPartRecordsInOrder(installed.data(), installed.size(), pointers.data(),
                                  pointers.size(), orderedItems.data(), orderedItems.size(),
                                  ordered.data(), take, idOf, ApexKeyIdLess, &m)) {
      bool unique = true;
      for (size_t i = 1; i < contract.size(); ++i)
        unique = unique && ApexKeyIdLess(contract[i - 1], contract[i]);
      // Declining is right only where a tie or an unordered run could make
      // the heapsort's order matter.
      EXPECT_TRUE(!unique || !sorted) << round;
      continue;
    }
    ++taken;
    ordered.resize(m);
    ASSERT_EQ(m, n) << round;
    EXPECT_EQ(std::memcmp(ordered.data(), contract.data(), n * sizeof(ApexRecord)), 0) << round;
  }
  EXPECT_GT(taken, 300);
}

TEST(IdPatch, KeepsAddsAndChecksTheCount) {
  std::vector<ApexRecord> in{Rec(1, 10), Rec(2, 20), Rec(3, 30)};
  auto ids = [](std::vector<uint32_t> v) {
    std::vector<LeU32> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i];
    return out;
  };
  auto idOf = [](const ApexRecord& r) { return r.id.get(); };
  struct {
    const char* what;
    std::vector<ApexRecord> installed;
    std::vector<uint32_t> deleted;
    std::vector<ApexRecord> added;
    bool ok;
    std::vector<uint32_t> result;
  } cases[] = {
      {"delete one, add one", in, {20}, {Rec(9, 99)}, true, {10, 30, 99}},
      {"nothing", in, {}, {}, true, {10, 20, 30}},
      {"delete all", in, {10, 20, 30}, {}, true, {}},
      // The deletions must be what the ids remove, whatever is added.
      {"deleted id not held, add one", in, {40}, {Rec(9, 99)}, false, {}},
      {"deleted id not held, nothing added", in, {40}, {}, false, {}},
      {"the only record's id not deleted, count of one", {Rec(1, 10)}, {99}, {}, false, {}},
      {"an id held twice, deleted once", {Rec(1, 10), Rec(2, 10)}, {10}, {}, false, {}},
      {"more deleted than held", in, {1, 2, 3, 4, 5}, {}, false, {}},
  };
  for (const auto& c : cases) {
    std::vector<LeU32> deleted = ids(c.deleted);
    std::vector<ApexRecord> out(c.installed.size() + c.added.size());
    uint32_t written = 0;
    bool ok = ApplyIdPatch(c.installed.data(), static_cast<uint32_t>(c.installed.size()),
                           deleted.data(), static_cast<uint32_t>(deleted.size()), c.added.data(),
                           static_cast<uint32_t>(c.added.size()), out.data(), &written, idOf);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!ok) continue;
    out.resize(written);
    EXPECT_EQ(Ids(out), c.result) << c.what;
  }
}

TEST(IdPatch, DeclaredContentsMustBeThere) {
  uint8_t data[8 + 4 + 19] = {};
  IdPatchView v;
  EXPECT_TRUE(ReadIdPatch(data, sizeof data, 8, 1, 1, 19, &v));
  EXPECT_FALSE(ReadIdPatch(data, sizeof data - 1, 8, 1, 1, 19, &v));
  EXPECT_FALSE(ReadIdPatch(data, sizeof data, 8, 0xFFFFFFFF, 0xFFFFFFFF, 19, &v));
  EXPECT_FALSE(ReadIdPatch(data, 4, 8, 0, 0, 19, &v));
}

}  // namespace
}  // namespace vorq
