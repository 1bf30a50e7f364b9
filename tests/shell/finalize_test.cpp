/*
 * Checks the last steps of an update on real folders: removing stale definition files, emptying a
 * folder and finding the definitions folder. A folder that does not exist is success for the
 * stale-file cleanup, as nothing is left to remove, but a failure for DeleteFolderFiles.
 * DefinitionsFolder relies on product information from a library in the given folder, which a fake
 * dorvex.dll supplies.
 */
#include "update/finalize.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace vorq {
namespace {

using test::Join;
using test::ListFolder;
using test::TempDir;

TEST(FinalizeShell, StaleDefinitionFilesGoOthersStay) {
  TempDir dir;
  std::wstring defs = dir.Sub(L"Definitions");
  // The first three names go: they have a stale first group, three groups of eight hex digits and
  // the extension, in either letter case. 00000006 is not stale, and names with a missing or
  // shortened group do not fit the pattern.
  for (const wchar_t* name : {L"0000030a_00000001_00000002.dat", L"0000030F_00000001_00000002.DAT",
                              L"00000004_00000009_0000000a.dat", L"00000006_00000001_00000002.dat",
                              L"00000004_00000001.dat", L"00000004_00000001_2.dat", L"other.txt"})
    test::WriteFileText(Join(defs, name), "x");
  dir.Sub(L"Definitions\\00000005_00000001_00000002.dat");  // a folder stays
  // The cleanup leaves the status alone when it succeeds, so the start value must survive.
  unsigned status = 1234;
  EXPECT_TRUE(DeleteStaleDefinitionFiles(defs.c_str(), 260, &status));
  EXPECT_EQ(status, 1234u);
  EXPECT_EQ(ListFolder(defs),
            (std::vector<std::wstring>{L"00000004_00000001.dat", L"00000004_00000001_2.dat",
                                       L"00000005_00000001_00000002.dat",
                                       L"00000006_00000001_00000002.dat", L"other.txt"}));
  // The trailing backslash and a missing folder.
  test::WriteFileText(Join(defs, L"00000312_00000001_00000002.dat"), "x");
  EXPECT_TRUE(DeleteStaleDefinitionFiles((defs + L"\\").c_str(), 260, &status));
  EXPECT_FALSE(test::Exists(Join(defs, L"00000312_00000001_00000002.dat")));
  EXPECT_TRUE(DeleteStaleDefinitionFiles((dir / L"absent").c_str(), 260, &status));
}

TEST(FinalizeShell, DeleteFolderFilesNeedsAFolderToList) {
  TempDir dir;
  EXPECT_FALSE(DeleteFolderFiles((dir / L"absent").c_str()));
  std::wstring empty = dir.Sub(L"empty");
  EXPECT_TRUE(DeleteFolderFiles(empty.c_str()));
  EXPECT_TRUE(DeleteFolderFiles((empty + L"\\").c_str()));
}

TEST(FinalizeShell, DefinitionsFolderNeedsTheProductInformation) {
  TempDir dir;
  wchar_t buffer[260] = L"untouched";
  unsigned status = 1234;
  EXPECT_FALSE(DefinitionsFolder(dir.c_str(), buffer, 260, &status));
  // Missing product information is reported by the return value; the status is reset to 0 and the
  // buffer is not written.
  EXPECT_EQ(status, 0u);
  EXPECT_STREQ(buffer, L"untouched");
}

TEST(FinalizeShell, DefinitionsFolderThatDoesNotFitGives1007) {
  TempDir dir;
  ASSERT_TRUE(CopyFileW(Join(test::ProgramFolder(), L"fakes\\dorvex\\dorvex.dll").c_str(),
                        (dir / L"dorvex.dll").c_str(), FALSE));
  // Sets what the fake library answers. Only the first value, Publisher, shows up in the expected
  // end of the path.
  test::WriteFileText(dir / L"dorvex.txt", "rpi=1\nfirst=Publisher\nsecond=Product\n");
  wchar_t buffer[260];
  unsigned status = 1234;
  ASSERT_TRUE(DefinitionsFolder(dir.c_str(), buffer, 260, &status));
  EXPECT_EQ(status, 0u);
  std::wstring folder = buffer;
  const std::wstring tail = L"\\Publisher\\Definitions";
  // Without this check a shorter path would make the subtraction below wrap around and substr
  // throw.
  ASSERT_GT(folder.size(), tail.size());
  EXPECT_EQ(folder.substr(folder.size() - tail.size()), tail);
  // The caller's buffer decides too: exactly the length fails, one more fits.
  EXPECT_FALSE(DefinitionsFolder(dir.c_str(), buffer, folder.size(), &status));
  EXPECT_EQ(status, 1007u);
  EXPECT_TRUE(DefinitionsFolder(dir.c_str(), buffer, folder.size() + 1, &status));
  EXPECT_EQ(status, 0u);
}

}  // namespace
}  // namespace vorq
