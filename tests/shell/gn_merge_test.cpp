// The Gn family merge and the Gen record strategy over real files.

#include "merge/gn_merge.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

#include "catalogue/update_series.h"
#include "common/consume.h"
#include "common/status.h"
#include "common/workers.h"
#include "gn_case.h"
#include "inx_pack.h"
#include "merge/merge_update.h"
#include "support/test_support.h"
#include "update_index_pack.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

// The product folder of an installation at the Gn family's base.
std::wstring InstallAtGnBase(TempDir& dir) {
  std::wstring product = dir.Sub(L"product");
  pack::UpdateIndexSpec plan;
  plan.major = 438;
  plan.minor = 1;
  test::WriteFileBytes(product + L"\\00000001_index.dat", pack::BuildUpdateIndex(plan));
  return product;
}

TEST(GnMergeInx, WithoutAppliedStepsRewritesTheWorkingCopySorted) {
  TempDir dir;
  std::wstring product = InstallAtGnBase(dir), update = dir.Sub(L"update");
  // Unsorted, with a repeated key and key 0, as no writer of ours leaves it.
  std::vector<GnRecord> installed{pack::MakeGnRecord(9, 1), pack::MakeGnRecord(0, 2),
                                  pack::MakeGnRecord(5, 3), pack::MakeGnRecord(9, 4)};
  test::WriteFileBytes(dir / L"product\\genmlwnm.inx", pack::BuildGnFile(installed));
  // A kind-0 step below the base, and a marker at it: neither is applied,
  // and neither file is touched.
  test::WriteFileBytes(dir / L"update\\gn043701.inx", {1});
  test::WriteFileBytes(dir / L"update\\gn043801.inx", {2});
  UpdateSeriesList* series = nullptr;
  UpdateSeriesList* tail = nullptr;
  ASSERT_TRUE(AppendSeriesNode(kKindApply, 437, 1, kStepTypeDaily, &series, &tail));
  ASSERT_TRUE(AppendSeriesNode(kKindWeeklyMarker, 438, 1, kStepTypeWeekly, &series, &tail));
  InxFamilyRangeDesc desc{438, 1, 0, 0, L"gn%04d%02d.inx", nullptr, L"genmlwnm.inx"};
  unsigned status = 0xDEADBEEF;
  EXPECT_TRUE(
      GnMergeInx(1, series, product.c_str(), product.c_str(), update.c_str(), &desc, &status));
  EXPECT_EQ(status, 0u);
  Bytes merged = test::ReadFileBytes(dir / L"update\\genmlwnm.inx");
  EXPECT_EQ(merged, pack::ExpectedGnMergeFile({installed}));
  EXPECT_EQ(pack::GetU32(merged, 60), 3u);
  EXPECT_EQ(pack::GetU32(merged, 64), 5u);  // lowest non-zero key
  EXPECT_EQ(pack::GetU32(merged, 68), 9u);
  EXPECT_EQ(test::ListFolder(update),
            (std::vector<std::wstring>{L"genmlwnm.inx", L"gn043701.inx", L"gn043801.inx"}));
  // Null arguments.
  EXPECT_FALSE(
      GnMergeInx(1, nullptr, product.c_str(), product.c_str(), update.c_str(), &desc, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  EXPECT_FALSE(GnWriteInxFromInxDataList(nullptr, nullptr, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  FreeSeriesList(series);
}

// Many records dropped for repeated keys have their share of the checksum
// summed on worker threads, in pieces; an installed index this large has the
// pages of its room mapped ahead of the reads. Just below, at and past the
// count the workers take, and with such an index, the merge writes the file
// the records give.
TEST(GnMergeInx, ManyDroppedRecordsAndALargeIndexMergeToTheSameFile) {
  struct Case {
    uint32_t unique, dropped;
  } cases[] = {
      {1000, kGnDroppedOnWorkersFrom - 1},
      {1000, kGnDroppedOnWorkersFrom},
      {1000, kGnDroppedOnWorkersFrom + kGnDroppedPiece + 1},
      {kTouchPagesFrom / sizeof(GnRecord) + 5, kGnDroppedOnWorkersFrom + 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::wstring product = InstallAtGnBase(dir), update = dir.Sub(L"update");
    // `unique` keys, then `dropped` records repeating them, all shuffled; the
    // step adds keys of its own, so exactly `dropped` records go.
    std::vector<GnRecord> installed, step;
    uint32_t state = c.unique ^ c.dropped;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (uint32_t i = 0; i < c.unique + c.dropped; ++i) {
      const uint32_t key = i < c.unique ? 3 * i + 1 : 3 * (next() % c.unique) + 1;
      installed.push_back(
          pack::MakeGnRecord(key, static_cast<uint8_t>(i), static_cast<uint16_t>(next())));
    }
    for (size_t i = installed.size(); i > 1; --i)
      std::swap(installed[i - 1], installed[next() % i]);
    for (uint32_t i = 0; i < 50; ++i) step.push_back(pack::MakeGnRecord(3 * i + 2, 7, 0x8000));
    test::WriteFileBytes(dir / L"product\\genmlwnm.inx", pack::BuildGnFile(installed));
    test::WriteFileBytes(dir / L"update\\gn043802.inx", pack::BuildGnFile(step));
    UpdateSeriesList* series = nullptr;
    UpdateSeriesList* tail = nullptr;
    ASSERT_TRUE(AppendSeriesNode(kKindApply, 438, 2, kStepTypeDaily, &series, &tail));
    InxFamilyRangeDesc desc{438, 1, 0, 0, L"gn%04d%02d.inx", nullptr, L"genmlwnm.inx"};
    unsigned status = 0xDEADBEEF;
    ASSERT_TRUE(
        GnMergeInx(1, series, product.c_str(), product.c_str(), update.c_str(), &desc, &status))
        << c.unique << " + " << c.dropped;
    EXPECT_EQ(status, 0u);
    Bytes merged = test::ReadFileBytes(dir / L"update\\genmlwnm.inx");
    EXPECT_EQ(pack::GetU32(merged, 60), c.unique + 50);
    EXPECT_TRUE(merged == pack::ExpectedGnMergeFile({installed, step}))
        << c.unique << " + " << c.dropped;
    FreeSeriesList(series);
  }
}

// A consumed input outside a call goes at once: a read-only one too; one
// that another process holds stays, its attributes cleared as before its
// deletion was tried; a missing one is taken as gone.
TEST(ConsumeInput, DeletesReadOnlyFilesAndLeavesHeldOnesNormal) {
  TempDir dir;
  std::wstring plain = dir / L"gn043802.inx", readOnly = dir / L"gn043803.inx",
               held = dir / L"gn043804.inx";
  for (const std::wstring& p : {plain, readOnly, held}) test::WriteFileBytes(p, {1, 2, 3});
  ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(held.c_str(), FILE_ATTRIBUTE_HIDDEN));
  HANDLE h =
      CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const std::wstring& p : {plain, readOnly, held, dir / L"gn043805.inx"})
    ConsumeInput(p.c_str());
  CloseHandle(h);
  EXPECT_EQ(test::ListFolder(dir.path()), std::vector<std::wstring>{L"gn043804.inx"});
  // As the system shows a file whose attributes were set to normal.
  std::wstring normal = dir / L"normal";
  test::WriteFileBytes(normal, {1});
  ASSERT_TRUE(SetFileAttributesW(normal.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(held.c_str()), GetFileAttributesW(normal.c_str()));
}

TEST(CGenInxMerge, MergesThroughTheBaseClass) {
  TempDir dir;
  std::wstring source = dir / L"source.inx", target = dir / L"target.inx";
  Bytes r1 = pack::MakeGenRecord(1, 41, 1), r4 = pack::MakeGenRecord(4, 70, 2),
        r7 = pack::MakeGenRecord(7, 50, 3), a5 = pack::MakeGenRecord(5, 44, 4);
  Bytes installed = pack::BuildGenFile({r1, r4, r7});
  test::WriteFileBytes(source, installed);
  std::unique_ptr<CMergeUpdate> strategy = std::make_unique<CGenInxMerge>();
  auto run = [&](const Bytes& patch, unsigned* status) {
    DeleteFileW(target.c_str());
    return strategy->Merge(source.c_str(), 260, target.c_str(), 260, patch.data(),
                           static_cast<uint32_t>(patch.size()), status);
  };
  unsigned status = 0xDEADBEEF;
  // Nothing deleted or added: the same file.
  EXPECT_TRUE(run(pack::BuildGenPatch({}, 0, {}), &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(test::ReadFileBytes(target), installed);
  // Delete 4, add 5.
  EXPECT_TRUE(run(pack::BuildGenPatch({4}, 70, {a5}), &status));
  EXPECT_EQ(test::ReadFileBytes(target), pack::BuildGenFile({r1, a5, r7}));

  struct {
    const char* what;
    Bytes patch;
    unsigned status;
  } refused[] = {
      {"one byte short of its declarations",
       [] {
         Bytes p = pack::BuildGenPatch({4}, 70, {pack::MakeGenRecord(5, 44)});
         p.pop_back();
         return p;
       }(),
       kStatusCorrupt},
      {"one byte more than its records",
       pack::BuildGenPatch({}, 0, {pack::MakeGenRecord(5, 44)}, 1), kStatusCorrupt},
      {"an added key already installed", pack::BuildGenPatch({4}, 70, {pack::MakeGenRecord(4, 70)}),
       0},
      {"a deleted length that was not dropped", pack::BuildGenPatch({4}, 69, {}), kStatusCorrupt},
      {"keys not held, counts that empty the index", pack::BuildGenPatch({2, 3, 5}, 161, {}),
       kStatusCorrupt},
  };
  for (const auto& c : refused) {
    status = 0xDEADBEEF;
    EXPECT_FALSE(run(c.patch, &status)) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_FALSE(test::Exists(target)) << c.what;
  }
  // No source; no data.
  std::wstring missing = dir / L"missing.inx";
  Bytes empty = pack::BuildGenPatch({}, 0, {});
  EXPECT_FALSE(strategy->Merge(missing.c_str(), 260, target.c_str(), 260, empty.data(),
                               static_cast<uint32_t>(empty.size()), &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  status = 0xDEADBEEF;
  EXPECT_FALSE(strategy->Merge(source.c_str(), 260, target.c_str(), 260, empty.data(), 0, &status));
  EXPECT_EQ(status, 0xDEADBEEFu);

  // The plain-file strategy of the base class takes the data for a binary
  // patch, which a Gen patch is not: it fails and leaves the status 0.
  CMergeUpdate base;
  EXPECT_FALSE(base.Merge(source.c_str(), 260, target.c_str(), 260, empty.data(),
                          static_cast<uint32_t>(empty.size()), &status));
  EXPECT_EQ(status, 0u);
}

}  // namespace
}  // namespace vorq
