// The export table and the boundary checks, through the loaded DLL.

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

// Checks the DLL's export table and how its exports answer null, overlong and out-of-range
// arguments. Every call goes through a function pointer fetched from the loaded DLL. The exports
// differ in what they do to the status on refusal: some leave it alone, others write 1001 or 1017.
// Each test therefore presets a marker value and checks whether it survived, as well as the return
// value of 0.
constexpr unsigned kUntouched = 0xDEADBEEF;

TEST(Exports, TenNamesAtTheirOrdinals) {
  LoadedDll dll;
  ASSERT_TRUE(dll.loaded());
  struct {
    int ordinal;
    const char* name;
  } table[] = {{1, "IncUpdtMergeInxForInternet"},       {2, "IncUpdtMergeInxForPath"},
               {3, "IncUpdtMergeInxForInternetA"},      {4, "IncUpdtMergeInxForPathA"},
               {7, "IncUpdtMergeInxForUpdateIdList"},   {8, "IncUpdtMergeInxForUpdateIdListA"},
               {11, "IncUpdtMergeInxFinalize"},         {12, "SetEngnMapLocationInfo"},
               {13, "GetEngnMapCurrentEngineLocation"}, {14, "IncUpdtMergeInxFinalizeA"}};
  for (const auto& e : table) {
    // Looking up by name and by ordinal must give the same address, so two exports with swapped
    // ordinals are caught even though both exist.
    void* byName = dll.Proc(e.name);
    ASSERT_NE(byName, nullptr) << e.name;
    EXPECT_EQ(dll.Ordinal(e.ordinal), byName) << e.name;
  }
  // These are the gaps between the numbers in the table; 15 is the first ordinal past its end.
  for (int empty : {5, 6, 9, 10}) EXPECT_EQ(dll.Ordinal(empty), nullptr) << empty;
  EXPECT_EQ(dll.Ordinal(15), nullptr);
}

// The narrow texts are made from the wide ones, so they must stay declared after them.
class ExportBoundary : public ::testing::Test {
 protected:
  LoadedDll dll;
  TempDir dir;
  std::wstring product = dir.Sub(L"product"), download = dir.Sub(L"download"),
               update = dir.Sub(L"update");
  std::string productA = Narrow(product), downloadA = Narrow(download), updateA = Narrow(update);
};

TEST_F(ExportBoundary, NarrowMergeRefusesTextsThatCannotBeConverted) {
  // t260 has 260 characters before its terminator, so it needs 261 in all.
  std::string t260(260, 'a'), t259 = "C:\\" + std::string(256, 'b');
  for (const char* name : {"IncUpdtMergeInxForInternetA", "IncUpdtMergeInxForPathA"}) {
    // One function type serves both names, which holds only while the two exports share a
    // signature.
    auto fn = dll.Get<IncUpdtMergeInxForInternetAFn>(name);
    ASSERT_NE(fn, nullptr);
    // Each case spoils one argument and keeps the other two valid: first too long, then null, in
    // each position. Both kinds of failure give 1017.
    struct {
      const char *p, *d, *u;
    } cases[] = {{t260.c_str(), downloadA.c_str(), updateA.c_str()},
                 {productA.c_str(), t260.c_str(), updateA.c_str()},
                 {productA.c_str(), downloadA.c_str(), t260.c_str()},
                 {nullptr, downloadA.c_str(), updateA.c_str()},
                 {productA.c_str(), nullptr, updateA.c_str()},
                 {productA.c_str(), downloadA.c_str(), nullptr}};
    for (const auto& c : cases) {
      // Set anew for each case, so a 1017 left by the previous one can't pass for a fresh answer.
      unsigned status = kUntouched;
      EXPECT_EQ(fn(c.p, c.d, c.u, &status), 0) << name;
      EXPECT_EQ(status, 1017u) << name;
    }
    // With no status to write to, the refusal shows only in the return value.
    EXPECT_EQ(fn(t260.c_str(), downloadA.c_str(), updateA.c_str(), nullptr), 0);
    EXPECT_EQ(fn(nullptr, nullptr, nullptr, nullptr), 0);
  }
  // Nothing was created in any folder.
  EXPECT_TRUE(ListFolder(product).empty());
  EXPECT_TRUE(ListFolder(download).empty());
  EXPECT_TRUE(ListFolder(update).empty());
}

TEST_F(ExportBoundary, WideMergeWithNullArgumentsLeavesTheStatus) {
  for (const char* name : {"IncUpdtMergeInxForInternet", "IncUpdtMergeInxForPath"}) {
    auto fn = dll.Get<IncUpdtMergeInxForInternetFn>(name);
    ASSERT_NE(fn, nullptr);
    unsigned status = kUntouched;
    // The status is not reset between these three calls: the one check after them proves that none
    // of them wrote to it. The narrow exports report 1017 for the same null folders.
    EXPECT_EQ(fn(nullptr, download.c_str(), update.c_str(), &status), 0);
    EXPECT_EQ(fn(product.c_str(), nullptr, update.c_str(), &status), 0);
    EXPECT_EQ(fn(product.c_str(), download.c_str(), nullptr, &status), 0);
    EXPECT_EQ(status, kUntouched);
    EXPECT_EQ(fn(product.c_str(), download.c_str(), update.c_str(), nullptr), 0);
  }
}

TEST_F(ExportBoundary, UpdateIdListChecks) {
  auto wide = dll.Get<IncUpdtMergeInxForUpdateIdListFn>("IncUpdtMergeInxForUpdateIdList");
  auto narrow = dll.Get<IncUpdtMergeInxForUpdateIdListAFn>("IncUpdtMergeInxForUpdateIdListA");
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(narrow, nullptr);
  UpdateIdEntry entry{};
  entry.updateId = 0x30a;
  unsigned status = kUntouched;

  // The narrow twin checks its pointers first and writes no status.
  EXPECT_EQ(narrow(nullptr, 1, 0, 1, productA.c_str(), downloadA.c_str(), updateA.c_str(), &status),
            0);
  EXPECT_EQ(narrow(&entry, 1, 0, 1, nullptr, downloadA.c_str(), updateA.c_str(), &status), 0);
  EXPECT_EQ(narrow(&entry, 1, 0, 1, productA.c_str(), downloadA.c_str(), updateA.c_str(), nullptr),
            0);
  EXPECT_EQ(status, kUntouched);
  std::string t260(260, 'a');
  // All pointers are valid here, so the call gets past the pointer check and fails on the length,
  // which does write a status.
  EXPECT_EQ(narrow(&entry, 1, 0, 1, t260.c_str(), downloadA.c_str(), updateA.c_str(), &status), 0);
  EXPECT_EQ(status, 1017u);

  // One bad argument per case. Unlike the wide merge exports, this one reports null folders, as
  // 1001.
  struct {
    const UpdateIdEntry* entries;
    uint32_t count;
    const wchar_t *p, *d, *u;
  } invalid[] = {{&entry, 0, product.c_str(), download.c_str(), update.c_str()},
                 {nullptr, 1, product.c_str(), download.c_str(), update.c_str()},
                 {&entry, 1, nullptr, download.c_str(), update.c_str()},
                 {&entry, 1, product.c_str(), nullptr, update.c_str()},
                 {&entry, 1, product.c_str(), download.c_str(), nullptr}};
  for (const auto& c : invalid) {
    status = kUntouched;
    EXPECT_EQ(wide(c.entries, c.count, 0, 1, c.p, c.d, c.u, &status), 0);
    EXPECT_EQ(status, 1001u);
  }
  status = kUntouched;
  // The pointers and texts are all good, so only the count of 0 is wrong, and the narrow export
  // gives the same 1001 as the wide one.
  EXPECT_EQ(narrow(&entry, 0, 0, 1, productA.c_str(), downloadA.c_str(), updateA.c_str(), &status),
            0);
  EXPECT_EQ(status, 1001u);
  EXPECT_EQ(wide(&entry, 0, 0, 1, product.c_str(), download.c_str(), update.c_str(), nullptr), 0);
}

TEST_F(ExportBoundary, FinalizeNeedsAllThreeFolders) {
  auto wide = dll.Get<IncUpdtMergeInxFinalizeFn>("IncUpdtMergeInxFinalize");
  auto narrow = dll.Get<IncUpdtMergeInxFinalizeAFn>("IncUpdtMergeInxFinalizeA");
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(narrow, nullptr);
  unsigned status = kUntouched;
  EXPECT_EQ(wide(product.c_str(), nullptr, update.c_str(), 0, 0, &status), 0);
  EXPECT_EQ(wide(product.c_str(), download.c_str(), nullptr, 0, 0, &status), 0);
  EXPECT_EQ(wide(nullptr, download.c_str(), update.c_str(), 0, 0, &status), 0);
  EXPECT_EQ(wide(product.c_str(), download.c_str(), update.c_str(), 0, 0, nullptr), 0);
  // One check covers all the wide calls above, null folders and null status alike.
  EXPECT_EQ(status, kUntouched);
  EXPECT_EQ(narrow(productA.c_str(), nullptr, updateA.c_str(), 0, 0, &status), 0);
  // A null folder gives 1017 here, whereas the narrow update-ID list export leaves the status
  // alone for one.
  EXPECT_EQ(status, 1017u);
  std::string t300(300, 'x');
  // Needed because the status already holds 1017 from the call before.
  status = kUntouched;
  EXPECT_EQ(narrow(productA.c_str(), downloadA.c_str(), t300.c_str(), 0, 0, &status), 0);
  EXPECT_EQ(status, 1017u);
}

TEST_F(ExportBoundary, EngineMapExportsSurviveNullArguments) {
  auto set = dll.Get<SetEngnMapLocationInfoFn>("SetEngnMapLocationInfo");
  auto get = dll.Get<GetEngnMapCurrentEngineLocationFn>("GetEngnMapCurrentEngineLocation");
  ASSERT_NE(set, nullptr);
  ASSERT_NE(get, nullptr);
  unsigned status = kUntouched;
  EXPECT_EQ(set(nullptr, 0, nullptr, nullptr, &status), 0);
  EXPECT_EQ(set(nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(get(nullptr, 0, nullptr, 260, &status), 0);
  wchar_t buffer[8];
  EXPECT_EQ(get(product.c_str(), 0, buffer, 0, nullptr), 0);
  // The capacity is signed. Taken as unsigned, -5 would become 4294967291 and pass for a huge
  // buffer.
  EXPECT_EQ(get(product.c_str(), 0, buffer, -5, &status), 0);
  EXPECT_EQ(status, kUntouched);
}

}  // namespace
}  // namespace vorq::test
