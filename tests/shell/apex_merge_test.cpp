// The component merge of an Apex client index, reached as every package
// entry reaches its strategy: through a CMergeUpdate pointer.

#include "merge/apex_merge.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "apex_pack.h"
#include "catalogue/update_series.h"
#include "common/status.h"
#include "merge/merge_update.h"
#include "support/test_support.h"
#include "update_index_pack.h"

namespace vorq::test {
namespace {

Bytes ApexPatch(const std::vector<uint32_t>& deleted, const std::vector<ApexRecord>& added) {
  return pack::BuildIdPatch(deleted, added);
}

TEST(CApexMerge, PatchesAClientIndexThroughTheBaseClass) {
  using pack::MakeApexRecord;
  // The patches name old records by the numbers 1, 2 and 3 given to a, b and c, so deleting 2
  // removes b. The key of n, 0x00010006, falls between those of a and c, and the merged file must
  // hold it there and not at the end.
  const ApexRecord a = MakeApexRecord(0x00010005, 1, 1), b = MakeApexRecord(0x00010007, 2, 2),
                   c = MakeApexRecord(0x00020001, 3, 3), n = MakeApexRecord(0x00010006, 9, 9);
  struct {
    const char* what;
    Bytes patch;
    // Matching totals are not enough for success. Deleting 7, 8 and 9 from three records gives 3 -
    // 3 = 0, the count of an empty index, yet none of the three ids is held and the merge must
    // fail.
    bool ok;
    Bytes expected;  // the target's bytes; empty: no target
  } cases[] = {
      {"delete one, add one", ApexPatch({2}, {n}), true, pack::BuildApexClientFile({a, n, c})},
      {"delete every record", ApexPatch({1, 2, 3}, {}), true, pack::BuildApexClientFile({})},
      {"nothing: the records again", ApexPatch({}, {}), true, pack::BuildApexClientFile({a, b, c})},
      {"a deleted id not held, one added", ApexPatch({40}, {n}), false, {}},
      {"ids not held, counts that empty the file", ApexPatch({7, 8, 9}, {}), false, {}},
      {"shorter than declared",
       [&] {
         Bytes p = ApexPatch({2}, {n});
         p.pop_back();
         return p;
       }(),
       false,
       {}},
  };
  for (const auto& k : cases) {
    TempDir dir;
    std::wstring source = dir / L"apx00001.inx", target = dir / L"merged.inx";
    WriteFileBytes(source, pack::BuildApexClientFile({a, b, c}));
    std::unique_ptr<CMergeUpdate> merge = std::make_unique<CApexMerge>();
    // No row expects this start value, so the 0 of a success and the 1012 of a failure both have
    // to be written by the call.
    unsigned status = 0xDEADBEEF;
    bool ok = merge->Merge(source.c_str(), MAX_PATH, target.c_str(), MAX_PATH, k.patch.data(),
                           static_cast<uint32_t>(k.patch.size()), &status);
    EXPECT_EQ(ok, k.ok) << k.what;
    EXPECT_EQ(status, k.ok ? 0u : 1012u) << k.what;
    if (k.ok)
      EXPECT_EQ(ReadFileBytes(target), k.expected) << k.what;
    else
      EXPECT_FALSE(Exists(target)) << k.what;
  }
  // A missing source passes the loader's status on.
  TempDir dir;
  // An empty patch is a valid one, as the third row shows, so the missing source is the single
  // cause of this failure.
  Bytes patch = ApexPatch({}, {});
  unsigned status = 0;
  std::unique_ptr<CMergeUpdate> merge = std::make_unique<CApexMerge>();
  EXPECT_FALSE(merge->Merge((dir / L"none.inx").c_str(), 0, (dir / L"t.inx").c_str(), 0,
                            patch.data(), static_cast<uint32_t>(patch.size()), &status));
  EXPECT_EQ(status, 1005u);
}

// The family step's statuses: what its readers pass on, and the
// disagreements of the metas that leave none of their own.
TEST(ApexMergeInx, FailuresKeepTheirStatus) {
  using pack::MakeApexMeta;
  // The installed state has one part in set 1 over the whole range. The rows differ in how the
  // update departs from it.
  const Bytes one = pack::BuildApexMetaFile({MakeApexMeta(1, 0, 0xFFFF, 1)});
  struct {
    const char* what;
    Bytes updateMeta;  // empty: none
    bool shipRecords;
    // The last two rows expect a false return together with kStatusOk, so the return value decides
    // and a caller cannot go by the status alone.
    unsigned status;
    // In the last row part 1 agrees in both metas, and its client file is written before part 2
    // turns out to have no installed counterpart. A failed call can therefore leave new files in
    // the update directory.
    bool partWritten;
  } cases[] = {
      {"no new-record file", one, false, kStatusOpenOrSeriesFailed, false},
      {"no new meta", {}, true, kStatusOpenOrSeriesFailed, false},
      {"no new meta of the set", pack::BuildApexMetaFile({MakeApexMeta(2, 0, 0xFFFF, 1)}), true,
       kStatusOk, false},
      {"a part more than installed",
       pack::BuildApexMetaFile({MakeApexMeta(1, 0, 0xFFFF, 1), MakeApexMeta(1, 0, 0xFFFF, 2)}),
       true, kStatusOk, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::wstring product = dir.Sub(L"product"), update = dir.Sub(L"update");
    pack::UpdateIndexSpec plan;
    plan.major = 438;
    plan.minor = 1;
    WriteFileBytes(dir / L"product\\00000001_index.dat", pack::BuildUpdateIndex(plan));
    WriteFileBytes(dir / L"product\\sigapmta.inx", one);
    WriteFileBytes(dir / L"product\\apx00001.inx", pack::BuildApexClientFile({}));
    if (!c.updateMeta.empty()) WriteFileBytes(dir / L"update\\sigapmta.inx", c.updateMeta);
    if (c.shipRecords)
      WriteFileBytes(dir / L"update\\ap043802.inx",
                     pack::BuildApexServerFile({pack::MakeApexRecord(0x00010000, 5)}));
    UpdateSeriesList* series = nullptr;
    UpdateSeriesList* tail = nullptr;
    ASSERT_TRUE(AppendSeriesNode(kKindApply, 438, 2, kStepTypeDaily, &series, &tail));
    // The patterns have to give the file names written above: 438 and 2 make ap043802.inx, and
    // part 1 makes apx00001.inx. Changing one side alone would leave the call without its inputs.
    InxFamilyPartDesc desc{438, 1, L"ap%04d%02d.inx", L"sigapmta.inx", 1, L"apx%05d.inx"};
    unsigned status = 0xDEADBEEF;
    EXPECT_FALSE(ApexMergeInx(1, series, product.c_str(), product.c_str(), update.c_str(), &desc,
                              nullptr, 0, &status))
        << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    // A part written before the walk found the leftover stays.
    EXPECT_EQ(Exists(dir / L"update\\apx00001.inx"), c.partWritten) << c.what;
    // The other arguments are those of the call above, so the null series is what makes this one
    // fail.
    EXPECT_FALSE(ApexMergeInx(1, nullptr, product.c_str(), product.c_str(), update.c_str(), &desc,
                              nullptr, 0, &status));
    EXPECT_EQ(status, kStatusMissingArgument);
    FreeSeriesList(series);
  }
}

}  // namespace
}  // namespace vorq::test
