// The SML merges: the family step over part files with its exclusions, the
// collector of SMLx exclusion files, and the component merge reached, as
// every package entry reaches its strategy, through a CMergeUpdate pointer.

#include "merge/sml_merge.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "apex_pack.h"
#include "catalogue/update_series.h"
#include "common/status.h"
#include "inx/apxx_index.h"
#include "inx/inx_write_ahead.h"
#include "inx/smlx_index.h"
#include "merge/merge_update.h"
#include "sml_pack.h"
#include "support/inx_log_fixture.h"
#include "support/test_support.h"
#include "update_index_pack.h"

namespace vorq::test {
namespace {

using pack::SmlEntrySpec;

SmlEntrySpec Entry(uint32_t id, uint32_t key, const char* data) {
  return {id, key, Bytes(data, data + std::strlen(data)), static_cast<uint8_t>(id * 7)};
}

// An SMLPatch of the publisher library.
Bytes SmlPatch(const std::vector<uint32_t>& deleted, const std::vector<SmlEntrySpec>& added) {
  return pack::BuildSmlPatch(deleted, added);
}

TEST(CSmlMerge, PatchesAnSmlIndexThroughTheBaseClass) {
  const SmlEntrySpec a = Entry(1, 0x00010005, "aaa"), b = Entry(2, 0x00010007, "bb"),
                     c = Entry(3, 0x00020001, ""), n = Entry(9, 0x00010006, "nnnn"),
                     p = Entry(8, 0x00000001, "pp"), m = Entry(7, 0x00030000, ""),
                     a2 = Entry(1, 0x00040000, "dup");
  const std::vector<SmlEntrySpec> abc{a, b, c};
  struct {
    const char* what;
    std::vector<SmlEntrySpec> installed;
    Bytes patch;
    bool ok;
    std::vector<SmlEntrySpec> expected;
  } cases[] = {
      {"delete one, add one", abc, SmlPatch({2}, {n}), true, {a, n, c}},
      {"delete two, add two with data", abc, SmlPatch({1, 2}, {n, p}), true, {p, n, c}},
      {"added entries without data", abc, SmlPatch({3}, {m}), true, {a, b, m}},
      {"delete every entry", abc, SmlPatch({1, 2, 3}, {}), true, {}},
      {"nothing: the entries again, sorted", {c, b, a}, SmlPatch({}, {}), true, abc},
      {"a deleted id not held, one added", abc, SmlPatch({40}, {n}), false, {}},
      {"an id held twice, deleted, nothing added", {a, b, a2}, SmlPatch({1}, {}), false, {}},
      {"ids not held, counts that empty the file", abc, SmlPatch({7, 8, 9}, {}), false, {}},
      {"shorter than declared",
       abc,
       [&] {
         Bytes q = SmlPatch({2}, {n});
         q.resize(12 + 4 + 20);
         return q;
       }(),
       false,
       {}},
  };
  Bytes beyond = SmlPatch({2}, {n});
  beyond[12 + 4 + 4] += 1;  // the data ends one byte past the payload
  Bytes inTable = SmlPatch({2}, {n});
  inTable[12 + 4 + 4] = 12 + 4;  // the data would start inside the entry table
  struct {
    const char* what;
    Bytes patch;
  } damaged[] = {{"data past the payload", beyond}, {"data inside the table", inTable}};
  auto run = [](const std::vector<SmlEntrySpec>& installed, const Bytes& patch, bool ok,
                const std::vector<SmlEntrySpec>& expected, const char* what) {
    TempDir dir;
    std::wstring source = dir / L"sai00001.inx", target = dir / L"merged.inx";
    WriteFileBytes(source, pack::BuildSmlFile(installed));
    std::unique_ptr<CMergeUpdate> merge(NewMergeStrategy(4));
    ASSERT_TRUE(merge);
    Bytes copy = patch;
    unsigned status = 0xDEADBEEF;
    EXPECT_EQ(merge->Merge(source.c_str(), MAX_PATH, target.c_str(), MAX_PATH, copy.data(),
                           static_cast<uint32_t>(copy.size()), &status),
              ok)
        << what;
    // A patch that does not fit the file is corrupt and writes nothing.
    EXPECT_EQ(status, ok ? 0u : 1012u) << what;
    if (ok)
      EXPECT_EQ(ReadFileBytes(target), pack::BuildSmlFile(expected)) << what;
    else
      EXPECT_FALSE(Exists(target)) << what;
  };
  for (const auto& k : cases) run(k.installed, k.patch, k.ok, k.expected, k.what);
  for (const auto& k : damaged) run(abc, k.patch, false, {}, k.what);
  // An added entry without data: its offset is never followed, wherever it
  // points.
  for (uint32_t offset : {0u, 0xFFFFFFF0u}) {
    Bytes emptyAnywhere = SmlPatch({3}, {m});
    StoreLeU32(emptyAnywhere.data() + 12 + 4 + 4, offset);
    run(abc, emptyAnywhere, true, {a, b, m}, "an empty block's offset anywhere");
  }

  // A missing source fails without a status; null arguments leave it as set.
  TempDir dir;
  Bytes patch = SmlPatch({}, {});
  CSmlMerge merge;
  unsigned status = 0xDEADBEEF;
  EXPECT_FALSE(merge.Merge((dir / L"none.inx").c_str(), 0, (dir / L"t.inx").c_str(), 0,
                           patch.data(), static_cast<uint32_t>(patch.size()), &status));
  EXPECT_EQ(status, 0u);
  status = 0xDEADBEEF;
  EXPECT_FALSE(merge.Merge((dir / L"none.inx").c_str(), 0, (dir / L"t.inx").c_str(), 0,
                           patch.data(), 0, &status));
  EXPECT_EQ(status, 0xDEADBEEFu);
}

class SmlMergeFolders : public ::testing::Test {
 protected:
  TempDir dir;
  std::wstring product = dir.Sub(L"product"), update = dir.Sub(L"update");
  UpdateSeriesList* series = nullptr;
  InxFamilyPartDesc desc{491, 1, L"sa%04d%02d.inx", L"sigapmta.inx", 5, L"sai%05d.inx"};

  void Installed(uint32_t major, uint32_t minor) {
    pack::UpdateIndexSpec plan;
    plan.major = major;
    plan.minor = minor;
    WriteFileBytes(product + L"\\00000001_index.dat", pack::BuildUpdateIndex(plan));
  }
  void Steps(const std::vector<std::pair<uint32_t, uint32_t>>& steps) {
    UpdateSeriesList* tail = nullptr;
    for (auto [major, minor] : steps)
      ASSERT_TRUE(AppendSeriesNode(kKindApply, major, minor, kStepTypeDaily, &series, &tail));
  }
  ~SmlMergeFolders() override { FreeSeriesList(series); }
};

// An installed part 1 (range keys 0 to 0xFF) split into parts 1 and 3 by
// the new meta; part 2 is untouched. Exclusions remove an installed entry
// and keep a new one out; a new entry of an installed id in its share is
// dropped; two steps' entries of one id both stay; an empty data block
// takes its place among the others.
TEST_F(SmlMergeFolders, RewritesTheChangedPartsFromPointersIntoTheFiles) {
  using pack::MakeApexMeta;
  const SmlEntrySpec e1 = Entry(1, 0x00100000, "one"), e2 = Entry(2, 0x00900000, "two2"),
                     e3 = Entry(3, 0x00200000, ""), e4 = Entry(4, 0x01000000, "four"),
                     dup = Entry(1, 0x00110000, "dup"), n1 = Entry(5, 0x00300000, "new"),
                     n1again = Entry(5, 0x00300001, "again"), z = Entry(6, 0x00850000, ""),
                     x = Entry(7, 0x00950000, "x");
  Installed(491, 2);
  Steps({{491, 3}, {491, 4}, {490, 9}});
  WriteFileBytes(
      product + L"\\sigapmta.inx",
      pack::BuildApexMetaFile({MakeApexMeta(1, 0, 0xFFFF, 1), MakeApexMeta(5, 0, 0xFF, 1),
                               MakeApexMeta(5, 0x100, 0xFFFF, 2)}));
  WriteFileBytes(
      update + L"\\sigapmta.inx",
      pack::BuildApexMetaFile({MakeApexMeta(1, 0, 0xFFFF, 1), MakeApexMeta(5, 0, 0x7F, 1),
                               MakeApexMeta(5, 0x80, 0xFF, 3), MakeApexMeta(5, 0x100, 0xFFFF, 2)}));
  WriteFileBytes(product + L"\\sai00001.inx", pack::BuildSmlFile({e1, e3, e2}));
  WriteFileBytes(product + L"\\sai00002.inx", pack::BuildSmlFile({e4}));
  WriteFileBytes(update + L"\\sa049103.inx", pack::BuildSmlFile({n1, z, dup, x}));
  WriteFileBytes(update + L"\\sa049104.inx", pack::BuildSmlFile({n1again}));
  WriteFileBytes(update + L"\\sa049009.inx", pack::BuildSmlFile({}));  // below the base
  ApxxItem items[] = {{3, 0x00200000}, {7, 0x00950000}};
  unsigned status = 0xDEADBEEF;
  ASSERT_TRUE(SMLMergeInx(1, series, product.c_str(), product.c_str(), update.c_str(), &desc, items,
                          2, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ReadFileBytes(update + L"\\sai00001.inx"), pack::BuildSmlFile({e1, n1, n1again}));
  EXPECT_EQ(ReadFileBytes(update + L"\\sai00003.inx"), pack::BuildSmlFile({z, e2}));
  EXPECT_FALSE(Exists(update + L"\\sai00002.inx"));
  EXPECT_FALSE(Exists(update + L"\\sa049103.inx"));
  EXPECT_FALSE(Exists(update + L"\\sa049104.inx"));
  EXPECT_TRUE(Exists(update + L"\\sa049009.inx"));
  // The caller's exclusions stay as given.
  EXPECT_EQ(items[0].id, 3u);
  EXPECT_EQ(items[1].id, 7u);

  // Below the base the installation has no SML parts: every new part is
  // written from the new entries alone, an empty one as a zero index.
  TempDir again;
  std::wstring product2 = again.Sub(L"product"), update2 = again.Sub(L"update");
  product = product2;
  Installed(491, 0);
  WriteFileBytes(update2 + L"\\sigapmta.inx", ReadFileBytes(update + L"\\sigapmta.inx"));
  WriteFileBytes(update2 + L"\\sa049103.inx", pack::BuildSmlFile({n1, z, dup, x}));
  WriteFileBytes(update2 + L"\\sa049104.inx", pack::BuildSmlFile({n1again}));
  ASSERT_TRUE(SMLMergeInx(1, series, product2.c_str(), product2.c_str(), update2.c_str(), &desc,
                          nullptr, 0, &status));
  EXPECT_EQ(ReadFileBytes(update2 + L"\\sai00001.inx"), pack::BuildSmlFile({dup, n1, n1again}));
  EXPECT_EQ(ReadFileBytes(update2 + L"\\sai00003.inx"), pack::BuildSmlFile({z, x}));
  EXPECT_EQ(ReadFileBytes(update2 + L"\\sai00002.inx"), pack::BuildSmlFile({}));
}

TEST_F(SmlMergeFolders, FailuresKeepTheirStatus) {
  using pack::MakeApexMeta;
  Installed(491, 2);
  Steps({{491, 3}});
  const Bytes one = pack::BuildApexMetaFile({MakeApexMeta(5, 0, 0xFFFF, 1)});
  WriteFileBytes(product + L"\\sigapmta.inx", one);
  WriteFileBytes(product + L"\\sai00001.inx", pack::BuildSmlFile({}));
  unsigned status = 0xDEADBEEF;
  auto merge = [&] {
    return SMLMergeInx(1, series, product.c_str(), product.c_str(), update.c_str(), &desc, nullptr,
                       0, &status);
  };
  // No new-entry file.
  WriteFileBytes(update + L"\\sigapmta.inx", one);
  EXPECT_FALSE(merge());
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  // A damaged one.
  Bytes bad = pack::BuildSmlFile({Entry(1, 5, "abc")});
  bad.push_back(0);
  WriteFileBytes(update + L"\\sa049103.inx", bad);
  EXPECT_FALSE(merge());
  EXPECT_EQ(status, kStatusCorrupt);
  // No new meta of the set: no status of its own.
  WriteFileBytes(update + L"\\sa049103.inx", pack::BuildSmlFile({Entry(1, 5, "abc")}));
  WriteFileBytes(update + L"\\sigapmta.inx",
                 pack::BuildApexMetaFile({MakeApexMeta(6, 0, 0xFFFF, 1)}));
  EXPECT_FALSE(merge());
  EXPECT_EQ(status, kStatusOk);
  EXPECT_FALSE(SMLMergeInx(1, nullptr, product.c_str(), product.c_str(), update.c_str(), &desc,
                           nullptr, 0, &status));
  EXPECT_EQ(status, kStatusMissingArgument);

  // A part that cannot be written ends as 1007.
  ApexMetaRecord meta = MakeApexMeta(5, 0, 0xFFFF, 1);
  std::wstring missing = dir / L"none";
  PartShares<SmlEntryRef> shares{&meta};
  EXPECT_FALSE(
      SMLWriteInxFromInxDataList(1, product.c_str(), missing.c_str(), &desc, &shares, &status));
  EXPECT_EQ(status, kStatusOutOfMemory);
  shares.installedCount = 1;
  EXPECT_FALSE(
      SMLWriteInxFromInxDataList(1, product.c_str(), update.c_str(), &desc, &shares, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  EXPECT_FALSE(
      SMLWriteInxFromInxDataList(1, product.c_str(), update.c_str(), &desc, nullptr, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
}

// Three installed parts, each receiving a new entry, so the walk reads all
// three (each but the first read ahead while the one before is written).
// What a failure leaves must be what reading and writing in turn leaves:
// the parts before it written, its own messages and report, and nothing of
// the parts after it, whether they were read ahead or not.
class SmlMergeLogged : public Reporting {
 protected:
  std::wstring update = dir.Sub(L"update");
  InxFamilyPartDesc desc{491, 1, L"sa%04d%02d.inx", L"sigapmta.inx", 5, L"sai%05d.inx"};
  UpdateSeriesList* series = nullptr;
  ~SmlMergeLogged() override { FreeSeriesList(series); }
};

TEST_F(SmlMergeLogged, AFailedPartEndsTheMergeBeforeThePartsReadAhead) {
  using pack::MakeApexMeta;
  const Bytes metas =
      pack::BuildApexMetaFile({MakeApexMeta(5, 0, 0x3F, 1), MakeApexMeta(5, 0x40, 0x7F, 2),
                               MakeApexMeta(5, 0x80, 0xFFFF, 3)});
  const SmlEntrySpec in[] = {Entry(1, 0x00100000, "a"), Entry(2, 0x00500000, "bb"),
                             Entry(3, 0x00900000, "ccc")};
  const SmlEntrySpec fresh[] = {Entry(11, 0x00110000, "n"), Entry(12, 0x00510000, "nn"),
                                Entry(13, 0x00910000, "nnn")};
  auto damaged = [](const SmlEntrySpec& e) {
    Bytes b = pack::BuildSmlFile({e});
    b.back() ^= 0x01;  // a data byte: the chained checksum no longer agrees
    return b;
  };
  const std::wstring part1 = update + L"\\sai00001.inx", part2 = product + L"\\sai00002.inx";
  struct Case {
    const char* what;
    bool part1Blocked;  // its final name taken by a folder: its move fails
    unsigned status;
    std::vector<std::wstring> messages;
  } cases[] = {
      {"the second installed part is damaged",
       false,
       kStatusCorrupt,
       {L"SMLGetInxData File is corrupt", L"SMLGetInxData File name : " + part2}},
      {"the first part's move fails",
       true,
       kStatusOutOfMemory,
       {L"SMLWriteClientInx MoveFileEx failed", L"SMLWriteClientInx File name : " + part1}},
  };
  for (size_t threads : {InxWorkerPool::kMaxThreads, size_t{0}})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(threads);
      // Read and written on workers, and on this thread alone.
      InxWorkerPool pool(true, threads);
      RemoveTree(update);
      CreateDirectoryW(update.c_str(), nullptr);
      ClearMessages();
      ResetReports();
      FreeSeriesList(series);
      series = nullptr;
      UpdateSeriesList* tail = nullptr;
      ASSERT_TRUE(AppendSeriesNode(kKindApply, 491, 3, kStepTypeDaily, &series, &tail));
      pack::UpdateIndexSpec plan;
      plan.major = 491;
      plan.minor = 2;
      WriteFileBytes(product + L"\\00000001_index.dat", pack::BuildUpdateIndex(plan));
      WriteFileBytes(product + L"\\sigapmta.inx", metas);
      WriteFileBytes(update + L"\\sigapmta.inx", metas);
      WriteFileBytes(product + L"\\sai00001.inx", pack::BuildSmlFile({in[0]}));
      // Both later parts are damaged: the third is never reached.
      WriteFileBytes(part2, damaged(in[1]));
      WriteFileBytes(product + L"\\sai00003.inx", damaged(in[2]));
      WriteFileBytes(update + L"\\sa049103.inx",
                     pack::BuildSmlFile({fresh[0], fresh[1], fresh[2]}));
      if (c.part1Blocked) CreateDirectoryW(part1.c_str(), nullptr);
      unsigned status = 0;
      EXPECT_FALSE(SMLMergeInx(1, series, product.c_str(), product.c_str(), update.c_str(), &desc,
                               nullptr, 0, &status));
      EXPECT_EQ(status, c.status);
      std::vector<std::wstring> got = Messages();
      ASSERT_GE(got.size(), c.messages.size());
      // The checksums and the system's error code close the messages.
      for (size_t i = 0; i < c.messages.size(); ++i)
        EXPECT_EQ(got[i].substr(0, c.messages[i].size()), c.messages[i]) << i;
      EXPECT_EQ(got.size(), c.part1Blocked ? 2u : 3u);
      EXPECT_EQ(Reports().size(), c.part1Blocked ? 0u : 1u);
      // The first part was written before the failure, unless it failed.
      EXPECT_EQ(ReadFileBytes(part1) == pack::BuildSmlFile({in[0], fresh[0]}), !c.part1Blocked);
      EXPECT_FALSE(Exists(update + L"\\sai00002.inx"));
      EXPECT_FALSE(Exists(update + L"\\sai00003.inx"));
      EXPECT_EQ(ListFolder(update).size(), 2u);  // the meta index and part 1
    }
}

// The SMLx collector reads and deletes the applicable files, with their
// records sorted by (key, id), duplicates kept; an exclusion list of the
// Apex families is not an SMLx file.
TEST_F(SmlMergeFolders, SmlxCollectorGathersSortedItems) {
  using pack::MakeSmlxRecord;
  Steps({{491, 3}, {491, 4}, {490, 9}});
  InxFamilyPartDesc se{491, 1, L"se%04d%02d.inx", nullptr, 5, nullptr};
  WriteFileBytes(update + L"\\se049103.inx", pack::BuildSmlxFile({MakeSmlxRecord(9, 0x00020000),
                                                                  MakeSmlxRecord(4, 0x00010000)}));
  WriteFileBytes(update + L"\\se049104.inx", pack::BuildSmlxFile({MakeSmlxRecord(4, 0x00010000)}));
  WriteFileBytes(update + L"\\se049009.inx", pack::BuildSmlxFile({}));
  ApxxItem* items = nullptr;
  uint32_t count = 0;
  unsigned status = 0xDEADBEEF;
  ASSERT_TRUE(SMLxCollectInxData(series, product.c_str(), product.c_str(), update.c_str(), &se,
                                 &items, &count, &status));
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(items[0].id, 4u);
  EXPECT_EQ(items[1].id, 4u);
  EXPECT_EQ(items[2].id, 9u);
  EXPECT_TRUE(ApxxFreeItems(items, &status));
  EXPECT_FALSE(Exists(update + L"\\se049103.inx"));
  EXPECT_FALSE(Exists(update + L"\\se049104.inx"));
  EXPECT_TRUE(Exists(update + L"\\se049009.inx"));
  // A missing file fails the collection with the reader's status.
  EXPECT_FALSE(SMLxCollectInxData(series, product.c_str(), product.c_str(), update.c_str(), &se,
                                  &items, &count, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
}

}  // namespace
}  // namespace vorq::test
