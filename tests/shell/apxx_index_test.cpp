/*
 * Checks how exclusion files are read singly and how a series of them is gathered into one array.
 * The files are packed in memory, written to a temporary folder and then read back, some after a
 * byte is changed or cut off. A series run reads the files of the applicable steps, deletes those
 * it has read and hands over a sorted array that the caller must release. Result variables start
 * with values no success would leave, so a result that was not written shows up.
 */
#include "inx/apxx_index.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "apex_pack.h"
#include "common/status.h"
#include "support/inx_log_fixture.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

// The header's 50 owner bytes, offsets 6 to 55, may hold any text here, while a wrong magic,
// length or record byte makes the file corrupt. A file too short to hold its count gets a status
// of its own.
TEST(ApxxGetInxData, ReadsExclusionsWhateverTheOwner) {
  TempDir dir;
  std::wstring path = dir / L"ae043801.inx";
  Bytes good = pack::BuildApxxFile({{7, 0x00030001}, {2, 0x00010000}});
  Bytes owner = good;
  for (size_t i = 6; i < 56; ++i) owner[i] = static_cast<uint8_t>('A' + i % 26);
  Bytes longer = good;
  longer.push_back(0);
  Bytes record = good;
  // Records start at byte 64, after a 60 byte header and a 4 byte count, so this flips a bit
  // inside the first record. Count and length still agree, and only a check of the content can
  // notice it.
  record[64 + 5] ^= 0x40;
  Bytes magic = good;
  magic[3] = 'X';
  struct Case {
    const char* what;
    Bytes bytes;
    unsigned status;
    uint32_t count;
  } cases[] = {
      {"good", good, 0, 2},
      {"any owner text", owner, 0, 2},
      {"empty", pack::BuildApxxFile({}), 0, 0},
      {"one byte longer", longer, kStatusCorrupt, 0},
      {"record byte", record, kStatusCorrupt, 0},
      {"wrong magic", magic, kStatusCorrupt, 0},
      {"short count block", Bytes(good.begin(), good.begin() + 62), kStatusShortRead, 0},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    InxData<ApxxRecord> data;
    unsigned status = 5;
    EXPECT_EQ(ApxxGetInxData(path.c_str(), kInxRoleDownloaded, 1, &data, &status), c.status == 0)
        << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    ASSERT_EQ(data.recordCount(), c.count) << c.what;
    if (c.count) {
      const auto* r = data.records.data();
      EXPECT_EQ(r[0].id.get(), 7u);
      EXPECT_EQ(r[0].key.get(), 0x00030001u);
      EXPECT_EQ(r[1].id.get(), 2u);
    }
    // Release runs after failed and empty reads too, so it has to accept data that holds no
    // records.
    InxDataRelease(&data);
  }
}

// Owns the series list and the output variables for one collection. The outputs start as a bogus
// pointer, 99 and 5, so a test that finds null and 0 knows the collector set them; the pointer
// must not be followed before a successful run.
class Collector : public ::testing::Test {
 protected:
  TempDir dir;
  std::wstring update = dir.Sub(L"update");
  UpdateSeriesList* series = nullptr;
  UpdateSeriesList* tail = nullptr;
  // The base is 438.1 and is itself included: 438.1 is read, 438.0 is not. The pattern turns major
  // 438 and minor 1 into ae043801.inx.
  InxFamilyPartDesc desc{438, 1, L"ae%04d%02d.inx", nullptr, 1, nullptr};
  ApxxItem* items = reinterpret_cast<ApxxItem*>(1);
  uint32_t count = 99;
  unsigned status = 5;

  ~Collector() override { FreeSeriesList(series); }
  void Node(uint8_t kind, uint32_t major, uint32_t minor) {
    // A failed assertion here leaves only this helper, not the test that called it. Passing both
    // head and tail keeps the nodes in the order of the calls.
    ASSERT_TRUE(AppendSeriesNode(kind, major, minor, kStepTypeDaily, &series, &tail));
  }
  void File(const wchar_t* name, const std::vector<ApxxItem>& items) {
    test::WriteFileBytes(update + L"\\" + name, pack::BuildApxxFile(items));
  }
  bool Collect() {
    return ApxxCollectInxData(series, dir.path().c_str(), dir.path().c_str(), update.c_str(), &desc,
                              &items, &count, &status);
  }
};

// Sorting is by key first and then by id, across the files and not within each one: ids 1, 3 and 9
// share key 0x00010000 and come before id 5, whose key is 0x00020001, though id 1 is read from the
// last file.
TEST_F(Collector, ReadsDeletesAndSortsTheApplicableFiles) {
  Node(kKindApply, 437, 9);         // below the base: untouched
  Node(kKindApply, 438, 1);         // applied
  Node(kKindWeeklyMarker, 438, 2);  // a marker: untouched
  Node(kKindApply, 439, 0);         // Major decides first: applied
  File(L"ae043709.inx", {{100, 0}});
  File(L"ae043801.inx", {{5, 0x00020001}, {3, 0x00010000}, {9, 0x00010000}});
  File(L"ae043802.inx", {{101, 0}});
  File(L"ae043900.inx", {{5, 0x00020001}, {1, 0x00010000}});
  ASSERT_TRUE(Collect());
  EXPECT_EQ(status, 0u);
  // Three items come from the first file and two from the second. The pair (5, 0x00020001) is in
  // both and is kept twice, as the collector does not remove duplicates.
  ASSERT_EQ(count, 5u);
  const ApxxItem want[] = {
      {1, 0x00010000}, {3, 0x00010000}, {9, 0x00010000}, {5, 0x00020001}, {5, 0x00020001}};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(items[i].id, want[i].id) << i;
    EXPECT_EQ(items[i].key, want[i].key) << i;
  }
  // Reading consumes a file, so what is left are the files of the two skipped nodes.
  EXPECT_EQ(test::ListFolder(update),
            (std::vector<std::wstring>{L"ae043709.inx", L"ae043802.inx"}));
  EXPECT_TRUE(ApxxFreeItems(items, &status));
  EXPECT_EQ(status, 0u);
}

// Version 438.0 is just under the base, and 440.1 is above it but has a marker kind. With no file
// to read the call still succeeds, giving a null array and a count of 0.
TEST_F(Collector, NothingApplicableTouchesNothing) {
  Node(kKindApply, 438, 0);
  Node(kKindMonthlyMarker, 440, 1);
  File(L"ae043800.inx", {{1, 1}});
  File(L"ae044001.inx", {{1, 1}});
  ASSERT_TRUE(Collect());
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(test::ListFolder(update).size(), 2u);
  // Empty files contribute nothing.
  Node(kKindApply, 441, 1);
  // An empty file still counts as read and is deleted, as the check below shows, although it adds
  // no item.
  File(L"ae044101.inx", {});
  ASSERT_TRUE(Collect());
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(test::Exists(update + L"\\ae044101.inx"));
  // The driver releases an empty array too: 1000 and false.
  EXPECT_FALSE(ApxxFreeItems(nullptr, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
}

// Deletion goes file by file during the run and is not undone when a later file fails, so a
// repeated run no longer finds the earlier files.
TEST_F(Collector, AFailedFileEndsTheCollection) {
  Node(kKindApply, 438, 1);
  Node(kKindApply, 438, 2);
  File(L"ae043801.inx", {{1, 1}});
  // The second file is missing: 1005, and the first stays deleted.
  ASSERT_FALSE(Collect());
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  // The item already read from the first file is not handed over; a failed run leaves nothing for
  // the caller to release.
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(test::Exists(update + L"\\ae043801.inx"));
  // A corrupt one: its reader's status; it is not deleted.
  File(L"ae043801.inx", {{1, 1}});
  Bytes bad = pack::BuildApxxFile({{2, 2}});
  // Byte 70 is byte 6 of the only record, since records start at 64.
  bad[70] ^= 1;
  test::WriteFileBytes(update + L"\\ae043802.inx", bad);
  ASSERT_FALSE(Collect());
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_TRUE(test::Exists(update + L"\\ae043802.inx"));
  // A file name that cannot be formatted, a path that does not fit.
  std::wstring longPattern(300, L'a');
  desc.incrementalPattern = longPattern.c_str();
  ASSERT_FALSE(Collect());
  EXPECT_EQ(status, kStatusNameOrEqualVersions);
  std::wstring longName(240, L'b');
  // The name formats to 240 + 4 + 2 = 246 characters, which succeeds; it is joining it to the
  // folder that fails, hence a different status from the pattern above.
  longName += L"%04d%02d";
  desc.incrementalPattern = longName.c_str();
  ASSERT_FALSE(Collect());
  EXPECT_EQ(status, kStatusPathOrNewerInstalled);
  // Null arguments.
  EXPECT_FALSE(ApxxCollectInxData(series, nullptr, dir.path().c_str(), update.c_str(), &desc,
                                  &items, &count, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  // A null series is a missing argument, unlike a series without applicable nodes, which succeeds.
  EXPECT_FALSE(ApxxCollectInxData(nullptr, dir.path().c_str(), dir.path().c_str(), update.c_str(),
                                  &desc, &items, &count, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  EXPECT_FALSE(ApxxCollectInxData(series, dir.path().c_str(), dir.path().c_str(), update.c_str(),
                                  &desc, &items, &count, nullptr));
}

using ApxxLogs = test::ReportingTest;

TEST_F(ApxxLogs, MessagesAndSiteCodes) {
  std::wstring path = dir / L"ee005901.inx";
  Bytes good = pack::BuildApxxFile({{1, 2}, {3, 4}, {5, 6}});
  Bytes longer = good;
  // Nine bytes are one 8 byte record and one byte over. The size then gives (97 - 64) / 8 = 4
  // whole records against the 3 that the count declares, which are the two numbers in the third
  // message.
  longer.insert(longer.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0});
  InxData<ApxxRecord> data;
  unsigned status = 0;
  test::WriteFileBytes(path, longer);
  EXPECT_FALSE(ApxxGetInxData(path.c_str(), kInxRoleDownloaded, 1, &data, &status));
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{
                L"ApxxGetInxData File is corrupt", L"ApxxGetInxData File name : " + path,
                L"ApxxGetInxData [ActualRecordCount : 3] [ExpectedRecordCount : 4]"}));
  ExpectDebugLogHasTheSame();
  EXPECT_EQ(Reports(), (std::vector<std::string>{"ZTSRPT_INX_CORRUPT%2C2%2C8D%2CN%2FA%2C2"}));
  ClearLogs();
  ResetReports();
  Bytes bad = good;
  bad[4] = 0;  // version byte
  test::WriteFileBytes(path, bad);
  EXPECT_FALSE(ApxxGetInxData(path.c_str(), kInxRoleDownloaded, 2, &data, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  ASSERT_EQ(Messages().size(), 3u);
  // The status is the same as for the wrong length, but the third field of the report is 8C here
  // and 8D there, so the report tells which check failed.
  EXPECT_EQ(Reports(), (std::vector<std::string>{"ZTSRPT_INX_CORRUPT%2C2%2C8C%2CN%2FA%2C2"}));
}

}  // namespace
}  // namespace vorq
