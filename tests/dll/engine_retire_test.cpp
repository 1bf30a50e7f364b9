// Engine file retirement at the end of every update-ID list call, through
// the loaded DLL on real folders.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "component_list_pack.h"
#include "support/test_support.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

class EngineRetirement : public ::testing::Test {
 protected:
  LoadedDll dll;
  TempDir dir;
  std::wstring product = dir.Sub(L"product");
  std::wstring download = dir.Sub(L"download");
  std::wstring update = dir.Sub(L"update");
  std::wstring map = Join(product, L"engnmap.dat");
  std::wstring engine0 = Join(product, L"engine\\engine0");
  std::wstring engine1 = Join(product, L"engine\\engine1");
  std::wstring engine2 = Join(product, L"engine\\engine2");
  IncUpdtMergeInxForUpdateIdListFn run =
      dll.Get<IncUpdtMergeInxForUpdateIdListFn>("IncUpdtMergeInxForUpdateIdList");

  void SetUp() override { ASSERT_NE(run, nullptr); }

  void MakeMap() {
    auto set = dll.Get<SetEngnMapLocationInfoFn>("SetEngnMapLocationInfo");
    unsigned status = 0;
    ASSERT_EQ(set(product.c_str(), 0, nullptr, nullptr, &status), 1);
  }
  // An engine folder holding listed, fixed and other files, and the list
  // `listName` naming the first two listed ones.
  void Populate(const std::wstring& folder, const std::wstring& listName) {
    for (const wchar_t* name :
         {L"core.dll", L"old.dat", L"cache.005", L"bdcore.so", L"e2engver.cnf", L"keep.txt"})
      WriteFileText(Join(folder, name), "x");
    pack::ComponentListSpec plan;
    plan.items = {pack::ComponentItemFor("core.dll", {1}), pack::ComponentItemFor("old.dat", {2})};
    plan.items[1].action = 0;  // deleted whatever its action
    WriteFileBytes(Join(folder, listName), pack::BuildComponentList(plan));
  }
  // Runs the export on a list that fails at once: retirement still follows.
  int Run() {
    UpdateIdEntry entries[1] = {};
    unsigned status = 0;
    int ok = run(entries, 0, 0, 1, product.c_str(), download.c_str(), update.c_str(), &status);
    EXPECT_EQ(status, 1001u);
    return ok;
  }
};

TEST_F(EngineRetirement, WithoutAMapNothingIsDeleted) {
  MakeMap();
  Populate(engine2, L"00000004_compns.lst");
  WriteFileText(Join(product, L"00000004_index.dat"), "");
  DeleteFileW(map.c_str());
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ListFolder(engine2).size(), 7u);
}

TEST_F(EngineRetirement, WithoutEngineIndexesOnlyTheMapGoes) {
  MakeMap();
  Populate(engine2, L"00000004_compns.lst");
  Run();
  EXPECT_FALSE(Exists(map));
  EXPECT_EQ(ListFolder(engine2).size(), 7u);
}

TEST_F(EngineRetirement, ListedAndFixedFilesGoFromEveryFolderThatHasTheList) {
  MakeMap();
  // ID 4's index comes first; ID 5's list is then one of the fixed names.
  WriteFileText(Join(product, L"00000004_index.dat"), "");
  WriteFileText(Join(product, L"00000005_index.dat"), "");
  Populate(engine2, L"00000004_compns.lst");
  WriteFileText(Join(engine2, L"00000005_compns.lst"), "x");
  Populate(engine0, L"00000004_compns.lst");
  // No list here: nothing is deleted, not even the fixed names.
  WriteFileText(Join(engine1, L"cache.000"), "x");
  SetFileAttributesW(Join(engine2, L"core.dll").c_str(), FILE_ATTRIBUTE_READONLY);
  Run();
  EXPECT_FALSE(Exists(map));
  EXPECT_EQ(ListFolder(engine2), std::vector<std::wstring>{L"keep.txt"});
  EXPECT_EQ(ListFolder(engine0), std::vector<std::wstring>{L"keep.txt"});
  EXPECT_EQ(ListFolder(engine1), std::vector<std::wstring>{L"cache.000"});
}

TEST_F(EngineRetirement, ADamagedListKeepsTheMap) {
  MakeMap();
  WriteFileText(Join(product, L"00000005_index.dat"), "");
  Populate(engine2, L"00000005_compns.lst");
  // The previous engine's list is damaged: the walk stops there.
  Bytes damaged = pack::BuildComponentList({});
  damaged[0] = 'X';
  WriteFileBytes(Join(engine0, L"00000005_compns.lst"), damaged);
  WriteFileText(Join(engine1, L"cache.001"), "x");
  Populate(engine1, L"00000005_compns.lst");
  Run();
  EXPECT_TRUE(Exists(map));
  EXPECT_EQ(ListFolder(engine2), std::vector<std::wstring>{L"keep.txt"});
  EXPECT_EQ(ListFolder(engine0), std::vector<std::wstring>{L"00000005_compns.lst"});
  EXPECT_EQ(ListFolder(engine1).size(), 8u);
}

}  // namespace
}  // namespace vorq::test
