/*
 * Tests the Apex and Apxx index formats from both ends: files encoded or built in memory are
 * compared byte by byte, decoded again, damaged on purpose and searched. The client encoder is
 * held against the builder in the pack helpers, and its output is then taken apart with the
 * decoding routines. The sorting and searching of Apxx items is checked against plain scans.
 * Random data comes from fixed seeds, so a failure repeats.
 */
#include "inx/apex_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "apex_pack.h"
#include "inx/apxx_format.h"

namespace vorq {
namespace {

using pack::Bytes;

// Comparing raw memory covers every field at once, including those a field-by-field check might
// forget.
bool SameRecord(const ApexRecord& a, const ApexRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Joins the parts in file order: header and block make 68 bytes, then come the group table and the
// three columns. Each column holds its field for all records before the next column starts, at 2 +
// 1 + 14 = 17 bytes a record.
Bytes ImageBytes(const ApexClientImage& image) {
  Bytes out;
  pack::PutBytes(out, &image.header, sizeof image.header);
  pack::PutBytes(out, &image.block, sizeof image.block);
  pack::PutBytes(out, image.groups.data(), image.groupCount * sizeof(ApexGroupEntry));
  pack::PutBytes(out, image.column1.data(), image.recordCount * 2);
  pack::PutBytes(out, image.column2.data(), image.recordCount);
  pack::PutBytes(out, image.column3.data(), image.recordCount * sizeof(ApexClientTail));
  return out;
}

// The range key is the upper half of a record's key: 0x00010005 and 0x00010007 share key 1, while
// 0x00020001 has key 2.
TEST(ApexClientEncoding, WorkedExampleGroupsByRangeKey) {
  std::vector<ApexRecord> recs = {pack::MakeApexRecord(0x00010005, 40, 1),
                                  pack::MakeApexRecord(0x00010007, 12, 2),
                                  pack::MakeApexRecord(0x00020001, 7, 3)};
  ApexClientImage image;
  ASSERT_TRUE(ApexEncodeClientInx(recs.data(), 3, &image));
  EXPECT_EQ(image.groupCount, 2u);
  EXPECT_EQ(image.block.groupCount.get(), 2u);
  EXPECT_EQ(image.block.firstRangeKey.get(), 1u);
  EXPECT_EQ(image.block.lastRangeKey.get(), 2u);
  Bytes file = ImageBytes(image);
  // 68 fixed bytes, two group entries of 10 bytes and three records of 17 bytes.
  EXPECT_EQ(file.size(), 68u + 20 + 51);
  EXPECT_EQ(file, pack::BuildApexClientFile(recs));
  // The stored group table, unscrambled: range keys 1 and 2, member counts
  // 2 and 1, column-3 offsets 68 + 20 + 9 and 97 + 28.
  Bytes table(file.begin() + 68, file.begin() + 88);
  uint64_t members = 0;
  // Decoding works in place, so the entries copied out of the table below are plain values.
  uint32_t tableSum = ApexDecodeGroupTable(table.data(), 2, &members);
  EXPECT_EQ(members, 3u);
  ApexGroupEntry g[2];
  std::memcpy(g, table.data(), sizeof g);
  EXPECT_EQ(g[0].rangeKey.get(), 1u);
  EXPECT_EQ(g[0].memberOffset.get(), 97u);
  EXPECT_EQ(g[0].memberCount.get(), 2u);
  EXPECT_EQ(g[1].rangeKey.get(), 2u);
  EXPECT_EQ(g[1].memberOffset.get(), 125u);
  EXPECT_EQ(g[1].memberCount.get(), 1u);
  // Everything from offset 68 on is summed; the block is not.
  Bytes columns(file.begin() + 88, file.end());
  // The checksum is built from two partial sums, table and columns. This call also unscrambles the
  // columns in place, which the rebuild further down depends on.
  uint32_t sum = tableSum + InxUnscrambleSum(columns.data(), columns.size());
  EXPECT_EQ(sum, image.header.checksum.get());
  EXPECT_TRUE(InxHeaderMatches(image.header, kApexClientFamily, sum));
  std::vector<ApexRecord> back(3);
  // The columns carry 17 bytes a record, two fewer than a record of the server file; the range key
  // missing from them is kept once per group in the table.
  ApexRebuildRecords(ByteView(table.data(), table.size()), 2, columns.data(), 3, back.data());
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(SameRecord(back[i], recs[i])) << i;
}

TEST(ApexClientEncoding, EmptyAndLargeIndexes) {
  ApexClientImage image;
  ASSERT_TRUE(ApexEncodeClientInx(nullptr, 0, &image));
  Bytes empty = ImageBytes(image);
  EXPECT_EQ(empty.size(), 68u);
  EXPECT_EQ(image.header.checksum.get(), 0u);
  EXPECT_EQ(empty, pack::BuildApexClientFile({}));
  // A null pointer is accepted with a count of 0 but refused as soon as records are promised.
  EXPECT_FALSE(ApexEncodeClientInx(nullptr, 1, &image));

  // Many groups, single-record groups and a range key of 0xFFFF.
  std::mt19937 rng(11);
  std::vector<ApexRecord> recs;
  // The order in which the two rng() arguments are evaluated is left open by C++, but both
  // encoders get the same finished list, so the result does not depend on it.
  for (uint32_t i = 0; i < 5000; ++i) recs.push_back(pack::MakeApexRecord(rng(), rng(), 5));
  recs.push_back(pack::MakeApexRecord(0xFFFF0000u, 1, 1));
  // Puts records of one range key side by side and 0xFFFF last, as the final check expects.
  std::sort(recs.begin(), recs.end(), ApexKeyIdLess);
  // The image has already served an empty and a refused call, so anything left over from them
  // would show in the comparison.
  ASSERT_TRUE(ApexEncodeClientInx(recs.data(), static_cast<uint32_t>(recs.size()), &image));
  EXPECT_EQ(ImageBytes(image), pack::BuildApexClientFile(recs));
  EXPECT_EQ(image.block.lastRangeKey.get(), 0xFFFFu);
}

TEST(ApexClientEncoding, LengthIsCountedWithoutWrapping) {
  uint64_t length = 0;
  ASSERT_TRUE(ApexClientLength(2, 3, &length));
  EXPECT_EQ(length, 68u + 20 + 51);
  // A damaged group table can claim close to 2^64 members.
  EXPECT_FALSE(ApexClientLength(UINT32_MAX, UINT64_MAX / 17 + 1, &length));
  // 17 divides 2^64 - 1 exactly, so here the product still fits and it is adding the table and the
  // fixed bytes that overflows. The line before overflows in the product itself.
  EXPECT_FALSE(ApexClientLength(UINT32_MAX, UINT64_MAX / 17, &length));
  // Member counts are added in 64 bits.
  ApexGroupEntry g[2];
  for (ApexGroupEntry& e : g) {
    e.rangeKey.set(0);
    e.memberOffset.set(0);
    e.memberCount.set(0xFFFFFFFFu);
  }
  auto* bytes = reinterpret_cast<uint8_t*>(g);
  // The decoder starts by unscrambling, so the handmade table has to be scrambled first.
  InxScramble(bytes, sizeof g);
  uint64_t members = 0;
  ApexDecodeGroupTable(bytes, 2, &members);
  // The total is 0x1FFFFFFFE; a 32-bit sum would have come out as 0xFFFFFFFE.
  EXPECT_EQ(members, 2ull * 0xFFFFFFFFu);
}

// In the sets 1, 1, 2, 1 a search for 1 gives begin 0 and length 2: the last 1 stands apart and is
// left out.
TEST(ApexMetaRun, OnlyTheFirstRunOfTheSetIsSelected) {
  struct Case {
    std::vector<uint8_t> sets;
    uint8_t wanted;
    uint32_t begin, length;
  } cases[] = {
      {{1, 1, 2, 1}, 1, 0, 2}, {{1, 1, 2, 1}, 2, 2, 1}, {{1, 1, 2, 1}, 5, 0, 0},
      {{2, 1, 1}, 1, 1, 2},    {{4, 4, 4}, 4, 0, 3},    {{}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<ApexMetaRecord> metas;
    for (uint8_t s : c.sets) metas.push_back(pack::MakeApexMeta(s, 0, 1, 2));
    // Starting from 99 shows that the length is really written when nothing matches. begin is
    // compared only for a run that exists.
    uint32_t begin = 99, length = 99;
    ApexSelectMetaRun(metas.data(), static_cast<uint32_t>(metas.size()), c.wanted, &begin, &length);
    EXPECT_EQ(length, c.length);
    if (c.length) EXPECT_EQ(begin, c.begin);
  }
}

// The frame of the fixed-record Apex and Apxx files, through the shared
// decoder: what each damage is found to be.
TEST(ApexFamilies, DamagesOfTheFixedRecordFiles) {
  Bytes server = pack::BuildApexServerFile(
      {pack::MakeApexRecord(0x10001, 1, 1), pack::MakeApexRecord(0x20002, 2, 2)});
  Bytes meta = pack::BuildApexMetaFile({pack::MakeApexMeta(1, 0, 0x7F, 5, 9)});
  Bytes apxx = pack::BuildApxxFile({{7, 0x30001}, {8, 0x30002}});
  EXPECT_EQ(server.size(), 64u + 38);
  EXPECT_EQ(meta.size(), 64u + 11);
  EXPECT_EQ(apxx.size(), 64u + 16);
  EXPECT_EQ(pack::BuildApxxFile({}).size(), 64u);
  // Takes the file by value, so the originals stay whole for the other rows. The new value is cut
  // to a byte: apxx[56] + 1 wraps from 255 to 0 and still differs.
  auto with = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  auto longer = [](Bytes b) {
    b.push_back(0);
    return b;
  };
  // One row per damage. The two server owner rows show that a change at byte 3 of the owner text
  // counts and one at byte 40 does not, while the Apxx row with a changed owner passes. Meta bytes
  // read as a server file fail on length, as 11 bytes are no whole number of 19-byte records.
  struct Case {
    const char* what;
    const InxFamily* family;
    Bytes bytes;
    InxFinding finding;
  } cases[] = {
      {"server", &kApexServerFamily, server, InxFinding::kOk},
      {"server longer", &kApexServerFamily, longer(server), InxFinding::kLengthMismatch},
      {"server record byte", &kApexServerFamily, with(server, 70, server[70] ^ 1),
       InxFinding::kHeaderMismatch},
      {"server owner", &kApexServerFamily, with(server, 6 + 3, 'x'), InxFinding::kHeaderMismatch},
      {"server owner tail", &kApexServerFamily, with(server, 6 + 40, 'x'), InxFinding::kOk},
      {"meta", &kApexMetaFamily, meta, InxFinding::kOk},
      {"meta read as server", &kApexServerFamily, meta, InxFinding::kLengthMismatch},
      {"meta magic", &kApexMetaFamily, with(meta, 3, 'X'), InxFinding::kHeaderMismatch},
      {"apxx", &kApxxFamily, apxx, InxFinding::kOk},
      {"apxx any owner", &kApxxFamily, with(apxx, 6, 'Q'), InxFinding::kOk},
      {"apxx version", &kApxxFamily, with(apxx, 5, 2), InxFinding::kHeaderMismatch},
      {"apxx checksum", &kApxxFamily, with(apxx, 56, apxx[56] + 1), InxFinding::kHeaderMismatch},
      {"apxx shorter", &kApxxFamily, Bytes(apxx.begin(), apxx.end() - 1),
       InxFinding::kLengthMismatch},
  };
  // The decoder gets writable memory, so each row carries its own copy of the file.
  for (Case& c : cases) {
    InxFileView view;
    InxCheck check =
        InxDecodeFile(*c.family, MutableByteView(c.bytes.data(), c.bytes.size()), &view);
    EXPECT_EQ(check.finding, c.finding) << c.what;
  }
}

TEST(ApxxItems, CollectedSortedByKeyThenIdWithDuplicatesTogether) {
  // Two files in list order; the same (id, key) in both.
  ApxxRecord a[3], b[2];
  auto set = [](ApxxRecord& r, uint32_t id, uint32_t key) {
    r.id.set(id);
    r.key.set(key);
  };
  set(a[0], 9, 0x00020000);
  set(a[1], 5, 0x00010003);
  set(a[2], 4, 0x00010003);
  set(b[0], 5, 0x00010003);
  set(b[1], 1, 0xFFFF0000);
  // Two reader results in a list, as the collector gathers them.
  InxDataList<ApxxRecord> list;
  for (auto [records, n] : {std::pair<const ApxxRecord*, uint32_t>{a, 3}, {b, 2}}) {
    InxData<ApxxRecord> d;
    ASSERT_TRUE(d.records.Allocate(n));
    std::memcpy(d.records.data(), records, n * sizeof(ApxxRecord));
    // Appending moves the records into the list and leaves d empty.
    ASSERT_TRUE(InxDataListAppend(&list, &d));
    EXPECT_TRUE(d.records.empty());
  }
  ApxxItem* items = nullptr;
  uint32_t count = 0;
  ASSERT_TRUE(ApxxItemsFromList(&list, &items, &count));
  ASSERT_EQ(count, 5u);
  // Key 0x00010003 comes first with IDs 4, 5 and 5, then 0x00020000 with 9, then 0xFFFF0000 with
  // 1. The duplicate is kept, not merged.
  const uint32_t ids[] = {4, 5, 5, 9, 1};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(items[i].id, ids[i]) << i;
  EXPECT_EQ(items[4].key, 0xFFFF0000u);
  // The array belongs to the caller and is released with free, not delete.
  std::free(items);

  InxDataList<ApxxRecord> empty;
  // items still holds the freed address and count is still 5, so the null and the 0 below must
  // come from this call.
  ASSERT_TRUE(ApxxItemsFromList(&empty, &items, &count));
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST(ApxxItems, RangeSlicesAndIdSearchAgreeWithAScan) {
  std::mt19937 rng(3);
  std::vector<ApxxItem> items(3000);
  for (ApxxItem& it : items)
    it = {static_cast<uint32_t>(rng() % 500),
          static_cast<uint32_t>((rng() % 40) << 16 | (rng() & 0xFFFF))};
  // Range slices need key order, since only then do the items of a range of keys lie in one
  // unbroken stretch.
  ApxxSortByKeyId(items.data(), items.size());
  ASSERT_TRUE(std::is_sorted(items.begin(), items.end(), [](const ApxxItem& x, const ApxxItem& y) {
    return x.key != y.key ? x.key < y.key : x.id < y.id;
  }));
  for (uint16_t first = 0; first < 42; first += 3) {
    // Both ends of the range are inclusive. The casts give the list a single element type, as
    // first + 4 is an int.
    for (uint16_t last : {first, static_cast<uint16_t>(first + 4), static_cast<uint16_t>(0xFFFF)}) {
      size_t begin = 0;
      size_t n = ApxxRangeSlice(items.data(), items.size(), first, last, &begin);
      size_t scanBegin = items.size(), scanCount = 0;
      for (size_t i = 0; i < items.size(); ++i) {
        uint32_t rk = items[i].key >> 16;
        if (rk >= first && rk <= last) {
          if (scanCount++ == 0) scanBegin = i;
        }
      }
      EXPECT_EQ(n, scanCount);
      if (n) EXPECT_EQ(begin, scanBegin);
    }
  }
  size_t begin = 0;
  // A range whose end lies before its start is empty, not an error.
  EXPECT_EQ(ApxxRangeSlice(items.data(), items.size(), 5, 4, &begin), 0u);
  EXPECT_EQ(ApxxRangeSlice(nullptr, 0, 0, 0xFFFF, &begin), 0u);

  // The ID search needs ID order, so this sort has to wait until the range checks are done.
  ApxxSortById(items.data(), items.size());
  // Generated IDs stay below 500, so 500 to 519 test IDs that are surely absent.
  for (uint32_t id = 0; id < 520; ++id) {
    bool present =
        std::any_of(items.begin(), items.end(), [id](const ApxxItem& x) { return x.id == id; });
    EXPECT_EQ(ApxxHasId(items.data(), items.size(), id), present) << id;
  }
  EXPECT_FALSE(ApxxHasId(nullptr, 0, 1));
}

}  // namespace
}  // namespace vorq
