// The Apexcfc merges over files: the family step of a signature update on
// its parts, and the component merge of one part file, reached as every
// package entry reaches its strategy: through a CMergeUpdate pointer.

#include "merge/apexcfc_merge.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "apex_pack.h"
#include "apexcfc_pack.h"
#include "catalogue/update_series.h"
#include "common/status.h"
#include "merge/merge_update.h"
#include "support/test_support.h"
#include "update_index_pack.h"

namespace vorq::test {
namespace {

using pack::BuildApexcfcFile;
using pack::MakeApexcfcRecord;
using pack::MakeApexMeta;

Bytes CfcPatch(const std::vector<uint32_t>& deleted, const std::vector<ApexcfcRecord>& added) {
  return pack::BuildIdPatch(deleted, added);
}
// The stored CRC bytes of record `index` of a file set to `crc`.
Bytes WithCrc(Bytes file, size_t index, uint16_t crc) {
  size_t at = sizeof(InxHeader) + 4 + index * sizeof(ApexcfcRecord) + offsetof(ApexcfcRecord, crc);
  file[at] = static_cast<uint8_t>(crc);
  file[at + 1] = static_cast<uint8_t>(crc >> 8);
  return file;
}

TEST(CApexCFCMerge, PatchesAPartFileThroughTheBaseClass) {
  const ApexcfcRecord r1 = MakeApexcfcRecord(0x00030000, 1, 1),
                      r2 = MakeApexcfcRecord(0x00010000, 2, 2),
                      r3 = MakeApexcfcRecord(0x00020000, 3, 3),
                      r4 = MakeApexcfcRecord(0x00010000, 4, 4),
                      r5 = MakeApexcfcRecord(0x00040000, 5, 5);
  // An added record brings a CRC that is not that of its stored form: the
  // merge keeps it.
  ApexcfcRecord added = MakeApexcfcRecord(0x00010000, 3, 9);
  added.crc = 0xABCD;
  // The installed file in file order, not (key, id) order.
  const Bytes installed = BuildApexcfcFile({r1, r2, r3, r4, r5});
  struct {
    const char* what;
    Bytes patch;
    bool ok;
    Bytes expected;  // the target's bytes
  } cases[] = {
      {"nothing: the records again, in (key, id) order", CfcPatch({}, {}), true,
       BuildApexcfcFile({r2, r4, r3, r1, r5})},
      {"two deleted, one added with its own CRC", CfcPatch({1, 4}, {added}), true,
       WithCrc(BuildApexcfcFile({r2, added, r3, r5}), 1, 0xABCD)},
      {"one deleted, one added with its own CRC", CfcPatch({4}, {added}), true,
       WithCrc(BuildApexcfcFile({r2, added, r3, r1, r5}), 1, 0xABCD)},
      {"every record deleted", CfcPatch({1, 2, 3, 4, 5}, {}), true, BuildApexcfcFile({})},
      // Four records would be kept where three are room.
      {"one of two deleted ids held", CfcPatch({2, 40}, {}), false, {}},
      {"ids not held, counts that empty the file", CfcPatch({6, 7, 8, 9, 10}, {}), false, {}},
      {"shorter than declared",
       [&] {
         Bytes p = CfcPatch({4}, {added});
         p.pop_back();
         return p;
       }(),
       false,
       {}},
  };
  for (const auto& k : cases) {
    TempDir dir;
    std::wstring source = dir / L"cfc00001.inx", target = dir / L"merged.inx";
    WriteFileBytes(source, installed);
    std::unique_ptr<CMergeUpdate> merge(NewMergeStrategy(3));
    ASSERT_NE(merge, nullptr);
    unsigned status = 0xDEADBEEF;
    bool ok = merge->Merge(source.c_str(), MAX_PATH, target.c_str(), MAX_PATH, k.patch.data(),
                           static_cast<uint32_t>(k.patch.size()), &status);
    EXPECT_EQ(ok, k.ok) << k.what;
    EXPECT_EQ(status, k.ok ? 0u : 1012u) << k.what;
    if (k.ok)
      EXPECT_EQ(ReadFileBytes(target), k.expected) << k.what;
    else
      EXPECT_FALSE(Exists(target)) << k.what;
    EXPECT_EQ(ReadFileBytes(source), installed) << k.what;
  }
  // The loader's statuses pass on; null arguments leave the status alone.
  TempDir dir;
  Bytes patch = CfcPatch({}, {});
  std::unique_ptr<CMergeUpdate> merge = std::make_unique<CApexCFCMerge>();
  unsigned status = 0;
  EXPECT_FALSE(merge->Merge((dir / L"none.inx").c_str(), 0, (dir / L"t.inx").c_str(), 0,
                            patch.data(), static_cast<uint32_t>(patch.size()), &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  Bytes damaged = installed;
  damaged.push_back(0);
  WriteFileBytes(dir / L"bad.inx", damaged);
  EXPECT_FALSE(merge->Merge((dir / L"bad.inx").c_str(), 0, (dir / L"t.inx").c_str(), 0,
                            patch.data(), static_cast<uint32_t>(patch.size()), &status));
  EXPECT_EQ(status, kStatusCorrupt);
  status = 77;
  EXPECT_FALSE(merge->Merge((dir / L"bad.inx").c_str(), 0, nullptr, 0, patch.data(),
                            static_cast<uint32_t>(patch.size()), &status));
  EXPECT_FALSE(merge->Merge((dir / L"bad.inx").c_str(), 0, (dir / L"t.inx").c_str(), 0,
                            patch.data(), 0, &status));
  EXPECT_EQ(status, 77u);
}

// Folders of a signature update of ID 1 at installed version `major`.1,
// with the step (438, 2) and (438, 3) and the family's descriptor.
struct Update {
  TempDir dir;
  std::wstring product = dir.Sub(L"product"), update = dir.Sub(L"update");
  UpdateSeriesList* series = nullptr;
  InxFamilyPartDesc desc{438, 1, L"cf%04d%02d.inx", L"sigapmta.inx", 2, L"cfc%05d.inx"};
  explicit Update(uint32_t major) {
    pack::UpdateIndexSpec plan;
    plan.major = major;
    plan.minor = 1;
    WriteFileBytes(dir / L"product\\00000001_index.dat", pack::BuildUpdateIndex(plan));
    UpdateSeriesList* tail = nullptr;
    for (uint32_t minor : {2, 3})
      EXPECT_TRUE(AppendSeriesNode(kKindApply, 438, minor, kStepTypeDaily, &series, &tail));
  }
  ~Update() { FreeSeriesList(series); }
  void Metas(const std::vector<ApexMetaRecord>& installed,
             const std::vector<ApexMetaRecord>& fresh) {
    // The Apex family's run comes first in the same files.
    std::vector<ApexMetaRecord> in{MakeApexMeta(1, 0, 0xFFFF, 1)}, up = in;
    in.insert(in.end(), installed.begin(), installed.end());
    up.insert(up.end(), fresh.begin(), fresh.end());
    WriteFileBytes(Join(product, L"sigapmta.inx"), pack::BuildApexMetaFile(in));
    WriteFileBytes(Join(update, L"sigapmta.inx"), pack::BuildApexMetaFile(up));
  }
  void Steps(const std::vector<ApexcfcRecord>& second, const std::vector<ApexcfcRecord>& third) {
    WriteFileBytes(Join(update, L"cf043802.inx"), BuildApexcfcFile(second));
    WriteFileBytes(Join(update, L"cf043803.inx"), BuildApexcfcFile(third));
  }
  bool Run(std::vector<ApxxItem> items, unsigned* status) {
    return ApexcfcMergeInx(1, series, product.c_str(), product.c_str(), update.c_str(), &desc,
                           items.empty() ? nullptr : items.data(),
                           static_cast<uint32_t>(items.size()), status);
  }
  std::vector<std::wstring> Parts() {
    std::vector<std::wstring> out;
    for (const std::wstring& n : ListFolder(update))
      if (n.starts_with(L"cfc")) out.push_back(n);
    return out;
  }
};

// Installed part 1 (range keys 0 to 10) is split into part 1 (0 to 4) and
// part 7 (5 to 10); installed part 2 gains nothing and gets no file. A new
// record with an installed id is dropped, two new records of one id are
// both kept, an exclusion removes an installed record and keeps a new one
// out; the installed records' stale CRCs are computed again.
TEST(ApexcfcMergeInx, SplitsAndRewritesTheChangedParts) {
  Update u(438);
  u.Metas({MakeApexMeta(2, 0, 10, 1), MakeApexMeta(2, 11, 0xFFFF, 2)},
          {MakeApexMeta(2, 0, 4, 1), MakeApexMeta(2, 5, 10, 7), MakeApexMeta(2, 11, 0xFFFF, 2)});
  const ApexcfcRecord a = MakeApexcfcRecord(0x00000005, 1, 1),
                      b = MakeApexcfcRecord(0x00040000, 2, 2),
                      c = MakeApexcfcRecord(0x00050000, 3, 3),
                      d = MakeApexcfcRecord(0x000A0001, 4, 4),
                      e = MakeApexcfcRecord(0x000B0000, 5, 5);
  WriteFileBytes(Join(u.product, L"cfc00001.inx"), WithCrc(BuildApexcfcFile({a, b, c, d}), 2, 1));
  const Bytes part2 = BuildApexcfcFile({e});
  WriteFileBytes(Join(u.product, L"cfc00002.inx"), part2);
  const ApexcfcRecord dup = MakeApexcfcRecord(0x00010000, 2, 9),
                      s7 = MakeApexcfcRecord(0x00030000, 7, 7),
                      t7 = MakeApexcfcRecord(0x00020000, 7, 8),
                      out = MakeApexcfcRecord(0x00060000, 8, 8),
                      keep = MakeApexcfcRecord(0x00090000, 9, 9);
  u.Steps({s7, dup, out}, {t7, keep});
  unsigned status = 0xDEADBEEF;
  ASSERT_TRUE(u.Run({{8, 0x00060000}, {4, 0x000A0001}}, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ReadFileBytes(Join(u.update, L"cfc00001.inx")), BuildApexcfcFile({a, t7, s7, b}));
  EXPECT_EQ(ReadFileBytes(Join(u.update, L"cfc00007.inx")), BuildApexcfcFile({c, keep}));
  EXPECT_EQ(u.Parts(), (std::vector<std::wstring>{L"cfc00001.inx", L"cfc00007.inx"}));
  // The step files are consumed; the installed parts stay as they were.
  EXPECT_FALSE(Exists(Join(u.update, L"cf043802.inx")));
  EXPECT_FALSE(Exists(Join(u.update, L"cf043803.inx")));
  EXPECT_EQ(ReadFileBytes(Join(u.product, L"cfc00002.inx")), part2);
}

TEST(ApexcfcMergeInx, WhatIsWrittenWithoutChangesAndBelowTheBase) {
  const ApexMetaRecord whole = MakeApexMeta(2, 0, 0xFFFF, 1);
  const std::vector<ApexMetaRecord> three{MakeApexMeta(2, 0, 9, 1), MakeApexMeta(2, 10, 19, 2),
                                          MakeApexMeta(2, 20, 0xFFFF, 3)};
  // Nothing new, the same meta: nothing written.
  {
    Update u(438);
    u.Metas({whole}, {whole});
    u.Steps({}, {});
    WriteFileBytes(Join(u.product, L"cfc00001.inx"), BuildApexcfcFile({}));
    unsigned status = 0xDEADBEEF;
    EXPECT_TRUE(u.Run({}, &status));
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(u.Parts().empty());
  }
  // Below the base: every new part is made, empty ones included.
  for (const auto& metas : {three, std::vector<ApexMetaRecord>{whole}}) {
    Update u(437);
    u.Metas({}, metas);
    u.Steps({}, {});
    unsigned status = 0xDEADBEEF;
    EXPECT_TRUE(u.Run({}, &status)) << metas.size();
    EXPECT_EQ(status, 0u);
    std::vector<std::wstring> names;
    for (const ApexMetaRecord& m : metas) {
      wchar_t name[16];
      swprintf(name, 16, L"cfc%05u.inx", unsigned{m.partNumber.get()});
      names.push_back(name);
      EXPECT_EQ(ReadFileBytes(Join(u.update, name)), BuildApexcfcFile({})) << metas.size();
    }
    EXPECT_EQ(u.Parts(), names);
  }
}

// The metas must agree part by part; a disagreement fails without a status.
TEST(ApexcfcMergeInx, MetasThatDisagreeFailWithoutAStatus) {
  const ApexMetaRecord whole = MakeApexMeta(2, 0, 0xFFFF, 1);
  struct {
    const char* what;
    std::vector<ApexMetaRecord> fresh;
  } cases[] = {
      {"a part more at the end", {whole, MakeApexMeta(2, 0, 0xFFFF, 2)}},
      {"a renumbered part", {MakeApexMeta(2, 0, 0xFFFF, 3)}},
      {"no part of the set", {}},
  };
  for (const auto& c : cases) {
    Update u(438);
    u.Metas({whole}, c.fresh);
    u.Steps({MakeApexcfcRecord(0x00010000, 5)}, {});
    WriteFileBytes(Join(u.product, L"cfc00001.inx"), BuildApexcfcFile({}));
    unsigned status = 0xDEADBEEF;
    EXPECT_FALSE(u.Run({}, &status)) << c.what;
    EXPECT_EQ(status, 0u) << c.what;
  }
  // A missing step file ends the merge with the reader's status.
  Update u(438);
  u.Metas({whole}, {whole});
  WriteFileBytes(Join(u.update, L"cf043802.inx"), BuildApexcfcFile({}));
  unsigned status = 0;
  EXPECT_FALSE(u.Run({}, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  EXPECT_FALSE(ApexcfcMergeInx(1, u.series, u.product.c_str(), nullptr, u.update.c_str(), &u.desc,
                               nullptr, 0, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
}

// The part writer's own statuses: a null argument, and a failed write that
// keeps the writer's status.
TEST(ApexcfcWriteInxFromInxDataList, StatusesAreTheWritersOwn) {
  TempDir dir;
  InxFamilyPartDesc desc{438, 1, L"cf%04d%02d.inx", L"sigapmta.inx", 2, L"cfc%05d.inx"};
  const ApexMetaRecord meta = MakeApexMeta(2, 0, 0xFFFF, 4);
  const ApexcfcRecord r = MakeApexcfcRecord(0x00010000, 1);
  const ApexcfcRecord* fresh[] = {&r};
  unsigned status = 0;
  PartShares<ApexcfcRecord> shares{nullptr, nullptr, 0, fresh, 1};
  EXPECT_FALSE(ApexcfcWriteInxFromInxDataList(1, dir.path().c_str(), dir.path().c_str(), &desc,
                                              &shares, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  shares.meta = &meta;
  std::wstring missing = dir / L"none";
  EXPECT_FALSE(ApexcfcWriteInxFromInxDataList(1, dir.path().c_str(), missing.c_str(), &desc,
                                              &shares, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  ASSERT_TRUE(ApexcfcWriteInxFromInxDataList(1, dir.path().c_str(), dir.path().c_str(), &desc,
                                             &shares, &status));
  EXPECT_EQ(ReadFileBytes(dir / L"cfc00004.inx"), BuildApexcfcFile({r}));
}

}  // namespace
}  // namespace vorq::test
