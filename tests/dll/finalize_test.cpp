// The finalisation through the loaded DLL.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

// Calls the finalisation export and its narrow twin on temporary folders, checking return value,
// status and what is left on disk. Each test builds its state first: MakeMap has the DLL write the
// engine map for product, then FillNext puts old files into engine2. The status starts as
// kUntouched, so a zero afterwards was written by the call.
constexpr unsigned kUntouched = 0xDEADBEEF;

class Finalize : public ::testing::Test {
 protected:
  // Members initialise in declaration order: dll and dir must precede the pointers and paths built
  // from them.
  LoadedDll dll;
  TempDir dir;
  std::wstring product = dir.Sub(L"product");
  std::wstring other = dir.Sub(L"other");
  IncUpdtMergeInxFinalizeFn finalize =
      dll.Get<IncUpdtMergeInxFinalizeFn>("IncUpdtMergeInxFinalize");
  IncUpdtMergeInxFinalizeAFn finalizeA =
      dll.Get<IncUpdtMergeInxFinalizeAFn>("IncUpdtMergeInxFinalizeA");
  std::wstring next = product + L"\\engine\\engine2";

  void SetUp() override {
    ASSERT_NE(finalize, nullptr);
    ASSERT_NE(finalizeA, nullptr);
  }
  // A failed ASSERT here leaves only this helper; the calling test still runs on.
  void MakeMap() {
    auto set = dll.Get<SetEngnMapLocationInfoFn>("SetEngnMapLocationInfo");
    unsigned status = 0;
    ASSERT_EQ(set(product.c_str(), 0, nullptr, nullptr, &status), 1);
  }
  // The oldest engine in the next folder, one file read-only, one sub-folder.
  void FillNext() {
    WriteFileText(Join(next, L"kalmun.dll"), "old engine");
    WriteFileText(Join(next, L"cache.000"), "old cache");
    // DeleteFileW refuses read-only files, so emptying the folder has to clear this attribute
    // first.
    SetFileAttributesW(Join(next, L"cache.000").c_str(), FILE_ATTRIBUTE_READONLY);
    CreateDirectoryW(Join(next, L"keep").c_str(), nullptr);
    WriteFileText(Join(next, L"keep\\inner.dat"), "inner");
  }
};

TEST_F(Finalize, EmptiesTheNextEngineFolderButNotItsSubFolders) {
  MakeMap();
  FillNext();
  WriteFileText(product + L"\\engine\\engine1\\kalmun.dll", "current engine");
  unsigned status = kUntouched;
  // Without dorvex.dll the definitions folder is not known; the rest goes on.
  EXPECT_EQ(finalize(product.c_str(), other.c_str(), other.c_str(), 5, 6, &status), 1);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ListFolder(next), std::vector<std::wstring>{L"keep"});
  EXPECT_TRUE(Exists(Join(next, L"keep\\inner.dat")));
  EXPECT_TRUE(Exists(product + L"\\engine\\engine1\\kalmun.dll"));
}

TEST_F(Finalize, NarrowTwinDoesTheSame) {
  MakeMap();
  FillNext();
  unsigned status = kUntouched;
  std::string p = Narrow(product), o = Narrow(other);
  EXPECT_EQ(finalizeA(p.c_str(), o.c_str(), o.c_str(), 0, 0, &status), 1);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ListFolder(next), std::vector<std::wstring>{L"keep"});
}

// Failure shows only in the return value 0; the status is zeroed here too.
TEST_F(Finalize, FailsWithoutTheMapOrItsNextFolder) {
  unsigned status = kUntouched;
  EXPECT_EQ(finalize(product.c_str(), other.c_str(), other.c_str(), 0, 0, &status), 0);
  EXPECT_EQ(status, 0u);
  MakeMap();
  RemoveTree(next);
  // Reset because the first call left 0, which would hide a second call that never wrote it.
  status = kUntouched;
  EXPECT_EQ(finalize(product.c_str(), other.c_str(), other.c_str(), 0, 0, &status), 0);
  EXPECT_EQ(status, 0u);
}

}  // namespace
}  // namespace vorq::test
