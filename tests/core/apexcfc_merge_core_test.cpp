// The record work of the Apexcfc merges over memory: the CRC of every record
// that a signature merge places in a part is that of its stored form, while
// a component patch keeps the CRC each record came with; and the id patch
// applied to Apexcfc records.

#include "merge/apexcfc_merge_core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "inx/inx_scramble.h"
#include "merge/part_merge_core.h"
#include "pack_bytes.h"

namespace vorq {
namespace {

ApexcfcRecord Rec(uint32_t key, uint32_t id, uint16_t crc = 0) {
  ApexcfcRecord r{};
  r.key = key;
  r.id = id;
  r.crc = crc;
  for (size_t i = 0; i < sizeof r.payload1; ++i) r.payload1[i] = static_cast<uint8_t>(id * 7 + i);
  r.payload3[0] = static_cast<uint8_t>(key);
  return r;
}
std::vector<uint32_t> Ids(const std::vector<ApexcfcRecord>& r) {
  std::vector<uint32_t> out;
  for (const ApexcfcRecord& x : r) out.push_back(x.id.get());
  return out;
}
// The plain record of a stored one, its crc bytes as stored.
ApexcfcRecord Plain(const ApexcfcRecord& stored) {
  ApexcfcRecord r = stored;
  auto* b = reinterpret_cast<uint8_t*>(&r);
  for (size_t i = 0; i < sizeof r; ++i)
    if (i != offsetof(ApexcfcRecord, crc) && i != offsetof(ApexcfcRecord, crc) + 1)
      b[i] = InxUnscrambleByte(b[i]);
  return r;
}

// A part of the signature merge: installed records with stale CRCs and a new
// one are gathered, ordered by (key, id) and sealed; every CRC is recomputed.
TEST(ApexcfcPart, EveryRecordGetsTheCrcOfItsStoredForm) {
  const std::vector<ApexcfcRecord> installed{Rec(0x00020000, 9, 0xBEEF), Rec(0x00010000, 4, 1),
                                             Rec(0x00010000, 2, 0x1234)};
  const ApexcfcRecord fresh = Rec(0x00010000, 3, 0x7777);
  const ApexcfcRecord* pointers[] = {&fresh};
  ApxxItem excluded[] = {{4, 0x00010000}};
  std::vector<ApexcfcRecord> out(installed.size() + 1);
  size_t n = GatherPartRecords(
      installed.data(), installed.size(), pointers, 1, excluded, 1, out.data(),
      [](const ApexcfcRecord& r) { return r; }, ApexcfcId);
  out.resize(n);
  ContractHeapSort(out.data(), n, ApexcfcKeyIdLess);
  EXPECT_EQ(Ids(out), (std::vector<uint32_t>{2, 3, 9}));
  std::vector<ApexcfcRecord> plain = out;
  InxHeader header =
      ApexcfcSealRecords(out.data(), static_cast<uint32_t>(n), ApexcfcCrcMode::kCompute);
  EXPECT_EQ(std::memcmp(header.magic, "APEX", 4), 0);
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(out[i].crc.get(), ApexcfcStoredCrc(out[i])) << i;
    EXPECT_NE(out[i].crc.get(), plain[i].crc.get()) << i;
    // Apart from the CRC the stored record is the plain one scrambled.
    ApexcfcRecord back = Plain(out[i]);
    back.crc = plain[i].crc.get();
    EXPECT_EQ(std::memcmp(&back, &plain[i], sizeof back), 0) << i;
    const auto* b = reinterpret_cast<const uint8_t*>(&out[i]);
    for (size_t j = 0; j < sizeof out[i]; ++j)
      if (j != offsetof(ApexcfcRecord, crc) && j != offsetof(ApexcfcRecord, crc) + 1) sum += b[j];
  }
  EXPECT_EQ(header.checksum.get(), sum);
}

// The component patch over memory, sealed as its file is saved: the records
// that stay and the ones added keep their CRCs, whatever they are.
struct PatchRun {
  std::vector<ApexcfcRecord> installed;
  bool loaded = false;
  std::vector<ApexcfcRecord> plain, saved;  // as handed to the saver, and sealed
  InxHeader header{};
  bool Run(const std::vector<uint32_t>& deleted, const std::vector<ApexcfcRecord>& added,
           size_t cut = 0) {
    pack::Bytes data = pack::BuildIdPatch(deleted, added);
    data.resize(data.size() - cut);
    return MergeByIdPatch<ApexcfcRecord>(
        data.data(), static_cast<uint32_t>(data.size()),
        [this](ApexcfcRecord** records, uint32_t* count) {
          loaded = true;
          *count = static_cast<uint32_t>(installed.size());
          *records = nullptr;
          if (installed.empty()) return true;
          *records = static_cast<ApexcfcRecord*>(std::malloc(installed.size() * sizeof **records));
          std::memcpy(*records, installed.data(), installed.size() * sizeof **records);
          return true;
        },
        [this](ApexcfcRecord* records, uint32_t count) {
          plain.assign(records, records + count);
          header = ApexcfcSealRecords(records, count, ApexcfcCrcMode::kCarry);
          saved.assign(records, records + count);
          return true;
        },
        ApexcfcId, ApexcfcKeyIdLess, &status);
  }
  unsigned status = 0;
};

TEST(ApexcfcPatch, RecordsKeepTheirCrcAndComeOutInKeyIdOrder) {
  const std::vector<ApexcfcRecord> five{Rec(0x00030000, 1, 0x1111), Rec(0x00010000, 2, 0x2222),
                                        Rec(0x00020000, 3, 0x3333), Rec(0x00010000, 4, 0x4444),
                                        Rec(0x00040000, 5, 0x5555)};
  // Nothing deleted, nothing added: the same records, ordered.
  PatchRun same{five};
  ASSERT_TRUE(same.Run({}, {}));
  EXPECT_EQ(Ids(same.plain), (std::vector<uint32_t>{2, 4, 3, 1, 5}));
  for (size_t i = 0; i < same.saved.size(); ++i)
    EXPECT_EQ(same.saved[i].crc.get(), 0x1111u * same.plain[i].id.get());
  // Two deleted, one added with a CRC that is not that of its stored form.
  PatchRun swap{five};
  ASSERT_TRUE(swap.Run({1, 4}, {Rec(0x00010000, 3, 0xABCD), Rec(0x00010000, 9, 0xABCD)}));
  EXPECT_EQ(Ids(swap.plain), (std::vector<uint32_t>{2, 3, 9, 3, 5}));
  EXPECT_EQ(swap.saved[2].crc.get(), 0xABCDu);
  EXPECT_NE(ApexcfcStoredCrc(swap.saved[2]), 0xABCDu);
  EXPECT_EQ(Plain(swap.saved[2]).id.get(), 9u);
  // Everything deleted: an empty file.
  PatchRun none{five};
  ASSERT_TRUE(none.Run({1, 2, 3, 4, 5}, {}));
  EXPECT_TRUE(none.saved.empty());
  EXPECT_EQ(none.header.checksum.get(), 0u);
}

TEST(ApexcfcPatch, PatchesThatDoNotFitTheFileFail) {
  const std::vector<ApexcfcRecord> five{Rec(0x00010000, 1), Rec(0x00010000, 2), Rec(0x00010000, 3),
                                        Rec(0x00010000, 4), Rec(0x00010000, 5)};
  struct {
    const char* what;
    std::vector<uint32_t> deleted;
    std::vector<ApexcfcRecord> added;
    size_t cut;
    bool loads;
  } cases[] = {
      // Four records would be kept where three are room.
      {"one of two deleted ids held", {2, 40}, {}, 0, true},
      {"one deleted id not held, one added", {40}, {Rec(0x00010000, 8)}, 0, true},
      {"more deleted than held and added", {1, 2, 3, 4, 5, 6, 7}, {Rec(1, 8)}, 0, true},
      // All five would go by the counts, yet the ids name none of them.
      {"ids not held, counts that empty the file", {6, 7, 8, 9, 10}, {}, 0, true},
      {"shorter than declared", {2}, {Rec(0x00010000, 8)}, 1, false},
      {"counts alone cut", {}, {}, 1, false},
  };
  for (const auto& c : cases) {
    PatchRun run{five};
    EXPECT_FALSE(run.Run(c.deleted, c.added, c.cut)) << c.what;
    EXPECT_EQ(run.status, 1012u) << c.what;
    EXPECT_EQ(run.loaded, c.loads) << c.what;
    EXPECT_TRUE(run.plain.empty()) << c.what;
  }
}

}  // namespace
}  // namespace vorq
