// The finalisation's clean-up of the shared definitions folder, with the
// stand-in of the product information library in the product folder.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

constexpr unsigned kUntouched = 0xDEADBEEF;

// TRUE has the shell create the folder if it is missing. Failure gives an empty text, which the
// test rejects before it builds any publisher folder from it.
std::wstring CommonProgramFiles() {
  wchar_t folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAM_FILES_COMMON, TRUE)) return L"";
  return folder;
}

// A publisher folder of one case, inside the private prefix, removed after it.
struct PublisherFolder {
  std::wstring folder, definitions;
  explicit PublisherFolder(const std::wstring& name)
      : folder(Join(CommonProgramFiles(), name)), definitions(Join(folder, L"Definitions")) {
    // The parent comes first, since CreateDirectoryW makes a single level.
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW(definitions.c_str(), nullptr);
  }
  // Removes the whole tree, also when an assertion leaves the test early, so a case must not name
  // a publisher folder that is in real use.
  ~PublisherFolder() { RemoveTree(folder); }
};

TEST(FinalizeDefinitions, StaleFilesLeaveThePublishersDefinitions) {
  LoadedDll dll;
  auto finalize = dll.Get<IncUpdtMergeInxFinalizeFn>("IncUpdtMergeInxFinalize");
  auto set = dll.Get<SetEngnMapLocationInfoFn>("SetEngnMapLocationInfo");
  ASSERT_NE(finalize, nullptr);
  ASSERT_NE(set, nullptr);
  ASSERT_FALSE(CommonProgramFiles().empty());

  // The order matters: the first two names are those that stay, and the lists are compared whole
  // with what ListFolder returns.
  const std::vector<std::wstring> all = {
      L"00000004_00000001.dat", L"00000006_00000001_00000002.dat",
      L"0000030a_00000001_00000002.dat", L"00000313_0000000A_0000000b.DAT"};
  const std::vector<std::wstring> kept(all.begin(), all.begin() + 2);
  struct Case {
    const char* what;
    std::wstring publisher;
    const char* rpi;
    bool map;
    int result;
    const std::vector<std::wstring>* left;
  } cases[] = {
      {"clean-up and next folder", L"VorqTest Publisher", "1", true, 1, &kept},
      // 99 characters and the terminator fill what the publisher text holds.
      {"longest publisher text", std::wstring(99, L'p'), "1", true, 1, &kept},
      {"no map: the clean-up still runs", L"VorqTest Publisher", "1", false, 0, &kept},
      {"no answer: definitions stay", L"VorqTest Publisher", "0", true, 1, &all},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::wstring product = dir.Sub(L"product"), other = dir.Sub(L"other");
    ASSERT_TRUE(CopyFileW(Join(ProgramFolder(), L"fakes\\dorvex\\dorvex.dll").c_str(),
                          Join(product, L"dorvex.dll").c_str(), FALSE));
    WriteFileText(Join(product, L"dorvex.txt"), std::string("rpi=") + c.rpi + "\nfirst=" +
                                                    Narrow(c.publisher) + "\nsecond=Suite\n");
    std::wstring next = product + L"\\engine\\engine2";
    if (c.map) {
      unsigned s = 0;
      // Set must run before the file is written, because it creates engine2.
      ASSERT_EQ(set(product.c_str(), 0, nullptr, nullptr, &s), 1);
      WriteFileText(Join(next, L"kalmun.dll"), "old engine");
    }
    // Built and removed within each round, so cases that share a publisher name start afresh.
    PublisherFolder publisher(c.publisher);
    for (const std::wstring& name : all) WriteFileText(Join(publisher.definitions, name), "x");

    unsigned status = kUntouched;
    EXPECT_EQ(finalize(product.c_str(), other.c_str(), other.c_str(), 0, 0, &status), c.result)
        << c.what;
    // The status becomes 0 even in the case without a map, where the result is 0 as well.
    EXPECT_EQ(status, 0u) << c.what;
    EXPECT_EQ(ListFolder(publisher.definitions), *c.left) << c.what;
    if (c.map) EXPECT_TRUE(ListFolder(next).empty()) << c.what;
  }
}

}  // namespace
}  // namespace vorq::test
