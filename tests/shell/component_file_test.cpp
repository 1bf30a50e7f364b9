/*
 * Reads component lists, which pair file names with digests, and checks the listed files of a
 * folder against them. A list is first validated as a whole by its header, count and length. Its
 * names are then checked before they are joined to the folder, and a digest is compared only for a
 * file that exists. A false result with status 0 means a digest differed; the other failures carry
 * a status.
 */
#include "inx/component_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/status.h"
#include "inx_pack.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

// The whole digest is one repeated byte. The default of zeros suits cases where no file is found
// or the digest is meant to differ.
pack::ComponentFileEntry Entry(const std::string& name, uint8_t fill = 0) {
  pack::ComponentFileEntry e{name, {}};
  e.digest.fill(fill);
  return e;
}

TEST(IncGetComponentFileData, ReadsTheListInOneFrame) {
  TempDir dir;
  std::wstring path = dir / L"inccmpnt.lst";
  Bytes two = pack::BuildComponentFile({Entry("genmlwnm.inx", 0x11), Entry("apx00001.inx", 0x22)});
  // A list is a 60 byte header, an 8 byte count block and 276 bytes for each entry, so two entries
  // make 620.
  ASSERT_EQ(two.size(), 68u + 2 * 276);
  test::WriteFileBytes(path, two);
  ComponentFileRecord* records = nullptr;
  uint32_t count = 0;
  unsigned status = 5;
  ASSERT_TRUE(IncGetComponentFileData(path.c_str(), &records, &count, &status));
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(records[1].fileName, "apx00001.inx");
  EXPECT_EQ(records[1].digest[15], 0x22);
  // The caller owns the array after a successful read and releases it with free.
  std::free(records);

  Bytes longer = two;
  longer.push_back(0);
  Bytes owner = two;
  // Unlike the exclusion reader, this one does not accept a changed owner text.
  owner[7] = 'x';
  // 68 + 276 * 1073741825 is 68 + 276 modulo 2^32.
  Bytes oneWrapped = pack::BuildComponentFile({Entry("genmlwnm.inx", 0x11)});
  // The count is at offset 60. 276 * 2^30 is a multiple of 2^32, so in 32 bits the length would
  // come to 344, just the size of this file, and only wider arithmetic sees the mismatch.
  pack::SetU32(oneWrapped, 60, 1073741825u);
  struct Case {
    const char* what;
    Bytes bytes;
    unsigned status;
  } cases[] = {{"one byte more", longer, kStatusCorrupt},
               {"owner", owner, kStatusCorrupt},
               {"count wrapping 32 bits", oneWrapped, kStatusCorrupt},
               {"short count block", Bytes(two.begin(), two.begin() + 66), kStatusShortRead}};
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    // A failed read leaves the caller without records, whatever it held.
    records = reinterpret_cast<ComponentFileRecord*>(&count);
    count = 7;
    EXPECT_FALSE(IncGetComponentFileData(path.c_str(), &records, &count, &status)) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(records, nullptr) << c.what;
    EXPECT_EQ(count, 0u) << c.what;
  }
  EXPECT_FALSE(IncGetComponentFileData((dir / L"none.lst").c_str(), &records, &count, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  EXPECT_FALSE(IncGetComponentFileData(path.c_str(), nullptr, &count, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
}

// A name must be a plain file name: separators, a drive colon, dot names and an empty name all
// make the list corrupt. A name that is merely too long for the path gets another status.
TEST(IncCheckComponentFiles, RefusesNamesThatLeaveTheFolder) {
  TempDir dir;
  std::wstring folder = dir.Sub(L"update");
  std::wstring list = folder + L"\\inccmpnt.lst";
  std::string longName(240, 'n');
  struct Case {
    const char* what;
    std::vector<pack::ComponentFileEntry> entries;
    bool ok;
    unsigned status;
  } cases[] = {
      {"empty list", {}, true, 0},
      {"absent files are skipped", {Entry("gn000101.inx"), Entry("absent.inx")}, true, 0},
      {"a folder in the name", {Entry("..\\genmlwnm.inx")}, false, kStatusCorrupt},
      {"a slash", {Entry("a/b")}, false, kStatusCorrupt},
      {"a drive", {Entry("c:x")}, false, kStatusCorrupt},
      {"dot dot", {Entry("..")}, false, kStatusCorrupt},
      {"dot", {Entry(".")}, false, kStatusCorrupt},
      {"empty name", {Entry("")}, false, kStatusCorrupt},
      {"path longer than 259", {Entry(longName)}, false, kStatusNameOrEqualVersions},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(list, pack::BuildComponentFile(c.entries));
    unsigned status = 44;
    EXPECT_EQ(IncCheckComponentFiles(list.c_str(), folder.c_str(), &status), c.ok) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    // The folder may be given with or without its trailing backslash, with the same outcome.
    EXPECT_EQ(IncCheckComponentFiles(list.c_str(), (folder + L"\\").c_str(), &status), c.ok)
        << c.what << " (trailing backslash)";
  }
  unsigned status = 0;
  // Folder and name of 259 characters in all still fit with their
  // terminator (the file is found and its digest compared); one more is
  // refused rather than cut.
  std::string narrowFolder = test::Narrow(folder) + "\\";
  // The backslash is already counted in the folder, so folder and name together make exactly 259
  // characters.
  std::string fits(259 - narrowFolder.size(), 'f');
  test::WriteFileText(folder + L"\\" + std::wstring(fits.begin(), fits.end()), "x");
  test::WriteFileBytes(list, pack::BuildComponentFile({Entry(fits)}));
  status = 44;
  EXPECT_FALSE(IncCheckComponentFiles(list.c_str(), folder.c_str(), &status));
  // The status started at 44, so 0 was written by the call: a differing digest is a result and not
  // an error.
  EXPECT_EQ(status, 0u);  // found, and its digest differs
  test::WriteFileBytes(list, pack::BuildComponentFile({Entry(fits + "g")}));
  EXPECT_FALSE(IncCheckComponentFiles(list.c_str(), folder.c_str(), &status));
  EXPECT_EQ(status, kStatusNameOrEqualVersions);
  // A name that fills its field without a terminator is corrupt.
  pack::Bytes block(8, 0), record(276, 'n');
  // This sets the count to 1, so the sizes agree and the name itself is what is refused.
  block[0] = 1;
  test::WriteFileBytes(list, pack::BuildInxFile(kComponentFileFamily, block, record));
  EXPECT_FALSE(IncCheckComponentFiles(list.c_str(), folder.c_str(), &status));
  EXPECT_EQ(status, kStatusCorrupt);

  EXPECT_FALSE(IncCheckComponentFiles((folder + L"\\none.lst").c_str(), folder.c_str(), &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  test::WriteFileBytes(list, pack::BuildComponentFile({}));
  EXPECT_FALSE(IncCheckComponentFiles(list.c_str(), L"", &status));
  // An empty folder is refused even though the list has no entries to join to it.
  EXPECT_EQ(status, kStatusNameOrEqualVersions);
}

}  // namespace
}  // namespace vorq
