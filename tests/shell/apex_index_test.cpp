/*
 * Checks the Apex index readers, the client checksum validator and the client writers against byte
 * images that the pack helpers build. A typical table row is written to a temporary path, the call
 * runs with its outputs preset to values it should replace, and the return value, status and
 * outputs are compared with the row. Readers must give back the records an image was built from,
 * and writers must reproduce the image byte for byte. The log tests also compare messages and
 * corruption reports, which pile up in the fixture, so later steps clear them before comparing.
 */
#include "inx/apex_index.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "apex_pack.h"
#include "common/status.h"
#include "support/inx_log_fixture.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

// The first arguments share the upper half 0x0001 twice and have 0x0002 once. In the client form
// that makes two groups, and the lengths and group counts used further down rest on it.
std::vector<ApexRecord> Example() {
  return {pack::MakeApexRecord(0x00010005, 40, 1), pack::MakeApexRecord(0x00010007, 12, 2),
          pack::MakeApexRecord(0x00020001, 7, 3)};
}

// Compares the raw bytes of want.size() records, so got must point to at least that many. An empty
// want returns true before got is touched, which lets rows that expect a failure pass a null
// pointer.
bool Same(const ApexRecord* got, const std::vector<ApexRecord>& want) {
  return want.empty() || std::memcmp(got, want.data(), want.size() * sizeof(ApexRecord)) == 0;
}

Bytes With(Bytes b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

Bytes Longer(Bytes b) {
  b.push_back(0);
  return b;
}

TEST(ApexGetServerInxData, ReadsRecordsInBlocksOrFails) {
  TempDir dir;
  std::wstring path = dir / L"ap043801.inx";
  std::vector<ApexRecord> recs = Example();
  // The owner text starts at byte 6. The rows below show how far it counts: a change at its byte
  // 24 fails the file, one at its byte 45 does not.
  Bytes good = pack::BuildApexServerFile(recs);
  struct Case {
    const char* what;
    Bytes bytes;
    unsigned status;
  } cases[] = {
      {"good", good, 0},
      {"one byte longer", Longer(good), kStatusCorrupt},
      {"wrong magic", With(good, 3, 'M'), kStatusCorrupt},
      {"record byte", With(good, 64 + 20, good[64 + 20] ^ 4), kStatusCorrupt},
      {"owner tail", With(good, 6 + 45, 1), 0},
      {"client owner of the other company", With(good, 6 + 24, 'X'), kStatusCorrupt},
      {"short header", Bytes(good.begin(), good.begin() + 40), kStatusShortRead},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    InxData<ApexRecord> data;
    unsigned status = 5;
    EXPECT_EQ(ApexGetServerInxData(path.c_str(), kInxRoleDownloaded, &data, &status), c.status == 0)
        << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    if (c.status == 0) {
      ASSERT_EQ(data.recordCount(), 3u);
      EXPECT_TRUE(Same(data.records.data(), recs));
    }
    InxDataRelease(&data);
  }
  // 4,097 records: two block reads into one array.
  std::vector<ApexRecord> many;
  for (uint32_t i = 0; i < 4097; ++i) many.push_back(pack::MakeApexRecord(i * 977, i, 9));
  test::WriteFileBytes(path, pack::BuildApexServerFile(many));
  InxData<ApexRecord> data;
  unsigned status = 5;
  ASSERT_TRUE(ApexGetServerInxData(path.c_str(), kInxRoleDownloaded, &data, &status));
  ASSERT_EQ(data.recordCount(), 4097u);
  EXPECT_TRUE(Same(data.records.data(), many));
  InxDataRelease(&data);
  EXPECT_FALSE(ApexGetServerInxData((dir / L"absent").c_str(), 2, &data, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  EXPECT_FALSE(ApexGetServerInxData(nullptr, 2, &data, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
}

// The reader and the silent loader agree on every file.
TEST(ApexGetClientInxData, ExpandsGroupsOrFailsLikeTheLoader) {
  TempDir dir;
  std::wstring path = dir / L"apx00003.inx";
  std::vector<ApexRecord> recs = Example();
  Bytes good = pack::BuildApexClientFile(recs);
  // 68 fixed bytes, then 20 for two groups of 10 bytes, then 51 for three records of 17 bytes
  // spread over the columns. The offsets in the table below depend on this layout.
  ASSERT_EQ(good.size(), 68u + 20 + 51);
  // The first group claims one member more than the columns hold.
  Bytes moreMembers = good;
  // The group table starts at byte 68, and the member count sits at byte 6 of an entry, stored
  // scrambled. The first group really has 2 members, so a 3 makes the table claim 4 records
  // against 3 in the columns, with the file length unchanged.
  moreMembers[68 + 6] = InxScrambleByte(3);
  // A group table that cannot lie inside the file.
  Bytes hugeTable = good;
  // Byte 60 holds the number of groups. 0x40000000 groups of 10 bytes need 10 GiB, and that
  // product cut to 32 bits would be 0x80000000. The expected status is a short read and not
  // corruption.
  pack::SetU32(hugeTable, 60, 0x40000000u);
  // Two rows change bytes and still expect success: the block keys at 64 and 66, and byte 29 of
  // the owner text. The checksum does not cover them, so the reader gives no sign of a change
  // there.
  struct Case {
    const char* what;
    Bytes bytes;
    unsigned status;
    std::vector<ApexRecord> records;
  } cases[] = {
      {"good", good, 0, recs},
      {"empty", pack::BuildApexClientFile({}), 0, {}},
      {"block keys are not read", With(With(good, 64, 9), 66, 9), 0, recs},
      {"one byte longer", Longer(good), kStatusCorrupt, {}},
      {"group table claims more members", moreMembers, kStatusCorrupt, {}},
      {"group table beyond the file", hugeTable, kStatusShortRead, {}},
      {"wrong magic", With(good, 0, 'a'), kStatusCorrupt, {}},
      {"column byte", With(good, 68 + 20 + 7, good[68 + 27] ^ 1), kStatusCorrupt, {}},
      {"group byte", With(good, 68 + 1, good[69] ^ 1), kStatusCorrupt, {}},
      {"owner tail", With(good, 6 + 29, 'z'), 0, recs},
      {"short block", Bytes(good.begin(), good.begin() + 66), kStatusShortRead, {}},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    // Neither the address 1 nor the 99 is a valid result, so a failing call has to reset both
    // outputs itself. Otherwise the free below would be handed that address.
    ApexRecord* got = reinterpret_cast<ApexRecord*>(1);
    uint32_t count = 99;
    unsigned status = 5;
    EXPECT_EQ(ApexGetClientInxData(path.c_str(), 0, &got, &count, &status), c.status == 0)
        << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(count, c.records.size()) << c.what;
    EXPECT_TRUE(Same(got, c.records)) << c.what;
    if (c.records.empty()) EXPECT_EQ(got, nullptr) << c.what;
    std::free(got);
    status = 5;
    // got still holds the pointer freed just above. The loader therefore has to replace it on
    // failure as well as on success, or the second free would release the same block twice.
    EXPECT_EQ(ApexLoadClientInx(path.c_str(), &got, &count, &status), c.status == 0) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_TRUE(Same(got, c.records)) << c.what;
    std::free(got);
  }
  ApexRecord* got = nullptr;
  uint32_t count = 0;
  unsigned status = 0;
  EXPECT_FALSE(ApexGetClientInxData(path.c_str(), 0, nullptr, &count, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  EXPECT_FALSE(ApexLoadClientInx((dir / L"absent").c_str(), &got, &count, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
}

// The return value tells whether the check reached a verdict, and valid carries the verdict. A
// wrong length or a short file returns false with valid set to true, while a checksum that differs
// returns true with valid set to false, so a caller has to look at both.
TEST(ApexIsClientInxValid, WrittenChecksumFirstThenLengthThenContent) {
  TempDir dir;
  std::wstring path = dir / L"apx00001.inx";
  Bytes good = pack::BuildApexClientFile(Example());
  uint32_t stored = pack::GetU32(good, 56);
  // The 60-byte row ends right after the stored checksum at bytes 56 to 59. With a differing
  // written checksum it still gets a verdict, so that comparison comes before the block is read.
  // The 64-byte row, whose written checksum matches, goes on and ends as a short read.
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t written;
    bool ok, valid;
    unsigned status;
  } cases[] = {
      {"good", good, stored, true, true, 0},
      {"written differs", good, stored ^ 1, true, false, 0},
      {"written differs, header only", Bytes(good.begin(), good.begin() + 60), stored ^ 1, true,
       false, 0},
      {"length wrong", Longer(good), stored, false, true, kStatusCorrupt},
      {"content wrong", With(good, 100, good[100] ^ 0x20), stored, true, false, kStatusCorrupt},
      {"short block", Bytes(good.begin(), good.begin() + 64), stored, false, true,
       kStatusShortRead},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    bool valid = !c.valid;
    unsigned status = 5;
    EXPECT_EQ(ApexIsClientInxValid(path.c_str(), 0, c.written, &valid, &status), c.ok) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }
}

TEST(ApexClientWriters, WriteProveAndSaveTheEncodedForm) {
  TempDir dir;
  std::wstring path = dir / L"apx00002.inx";
  unsigned status = 5;
  test::WriteFileBytes(path, Bytes(300, 0xAB));  // overwritten in place
  ASSERT_TRUE(ApexCreateZeroClientInx(path.c_str(), &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(test::ReadFileBytes(path), pack::BuildApexClientFile({}));

  std::vector<ApexRecord> recs = Example();
  Bytes expect = pack::BuildApexClientFile(recs);
  ASSERT_TRUE(ApexWriteClientRecords(path.c_str(), recs.data(), 3, &status));
  EXPECT_EQ(test::ReadFileBytes(path), expect);
  // Null records are accepted with a count of 0. The empty index left here is also the finished
  // file that the failing write further down must not replace.
  ASSERT_TRUE(ApexWriteClientRecords(path.c_str(), nullptr, 0, &status));
  EXPECT_EQ(test::ReadFileBytes(path).size(), 68u);

  std::wstring saved = dir / L"saved.inx";
  ASSERT_TRUE(ApexSaveClientRecords(saved.c_str(), recs.data(), 3, &status));
  EXPECT_EQ(test::ReadFileBytes(saved), expect);
  EXPECT_FALSE(ApexSaveClientRecords((dir / L"no\\such\\x.inx").c_str(), recs.data(), 3, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);

  ApexClientImage image;
  ASSERT_TRUE(ApexEncodeClientInx(recs.data(), 3, &image));
  // Without the columns only the header, block and group table are written:
  // the proof cannot examine a file of that length.
  EXPECT_FALSE(ApexWriteClientInx(path.c_str(), &image.header, &image.block, image.groups.data(), 2,
                                  image.column1.data(), nullptr, image.column3.data(), 3, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  // The final name keeps the empty index finished before.
  EXPECT_EQ(test::ReadFileBytes(path), pack::BuildApexClientFile({}));
  EXPECT_FALSE(test::Exists(path + L".vqtmp"));
  // A header whose checksum is not the content's fails the first proof.
  InxHeader wrong = image.header;
  wrong.checksum.set(image.header.checksum.get() + 1);
  EXPECT_FALSE(ApexWriteClientInx(path.c_str(), &wrong, &image.block, image.groups.data(), 2,
                                  image.column1.data(), image.column2.data(), image.column3.data(),
                                  3, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  ASSERT_TRUE(ApexWriteClientInx(path.c_str(), &image.header, &image.block, image.groups.data(), 2,
                                 image.column1.data(), image.column2.data(), image.column3.data(),
                                 3, &status));
  EXPECT_EQ(test::ReadFileBytes(path), expect);
  EXPECT_FALSE(ApexWriteClientInx(path.c_str(), nullptr, &image.block, nullptr, 0, nullptr, nullptr,
                                  nullptr, 0, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
}

// The reader stops at the first record of another set. Set 1 is stored as parts 5 and 6, then
// comes a record of set 2, then part 7, so asking for set 1 gives 5 and 6 and leaves 7 out. A set
// that is absent, such as 5, is no error: the call succeeds with a count of 0 and a null pointer.
TEST(ApexGetMetaInxData, ReturnsTheFirstRunOfTheFamilySet) {
  TempDir dir;
  Bytes meta = pack::BuildApexMetaFile(
      {pack::MakeApexMeta(1, 0x0000, 0x00FF, 5, 11), pack::MakeApexMeta(1, 0x0100, 0x01FF, 6, 12),
       pack::MakeApexMeta(2, 0x0000, 0xFFFF, 1, 13), pack::MakeApexMeta(1, 0x0200, 0xFFFF, 7, 14)});
  test::WriteFileBytes(dir / L"sigapmta.inx", meta);
  struct Case {
    uint8_t set;
    std::vector<uint16_t> parts;
  } cases[] = {{1, {5, 6}}, {2, {1}}, {5, {}}};
  for (const Case& c : cases) {
    uint32_t count = 99;
    ApexMetaRecord* records = reinterpret_cast<ApexMetaRecord*>(1);
    unsigned status = 5;
    ASSERT_TRUE(ApexGetMetaInxData(dir.path().c_str(), L"sigapmta.inx", kInxRoleInstalled, c.set,
                                   &count, &records, &status));
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(count, c.parts.size());
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(records[i].partNumber.get(), c.parts[i]);
    if (count == 0) EXPECT_EQ(records, nullptr);
    std::free(records);
  }
  uint32_t count = 0;
  ApexMetaRecord* records = nullptr;
  unsigned status = 0;
  test::WriteFileBytes(dir / L"sigepmta.inx", Longer(meta));
  EXPECT_FALSE(
      ApexGetMetaInxData(dir.path().c_str(), L"sigepmta.inx", 2, 1, &count, &records, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_FALSE(
      ApexGetMetaInxData(dir.path().c_str(), L"absent.inx", 2, 1, &count, &records, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  // The directory's 250 characters, a separator and the 12 of the file name make 263, past the
  // MAX_PATH of 260. This has a status different from that of a file that is absent.
  std::wstring deep(250, L'd');
  EXPECT_FALSE(ApexGetMetaInxData(deep.c_str(), L"sigapmta.inx", 2, 1, &count, &records, &status));
  EXPECT_EQ(status, kStatusPathOrNewerInstalled);
  EXPECT_FALSE(ApexGetMetaInxData(dir.path().c_str(), nullptr, 2, 1, &count, &records, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
}

std::wstring Hex(uint32_t v) {
  wchar_t b[16];
  swprintf(b, 16, L"%08X", v);
  return b;
}

using ApexLogs = test::ReportingTest;

// The expected text is already escaped: %2C stands for a comma and %2F for a slash. site is the
// site number in hexadecimal, so 147 appears as 93, and the last field is the role, 2 for
// kInxRoleDownloaded and 1 for kInxRoleInstalled.
std::string Report(const char* site, int role) {
  return std::string("ZTSRPT_INX_CORRUPT%2C2%2C") + site + "%2CN%2FA%2C" + std::to_string(role);
}

TEST_F(ApexLogs, ClientMessagesAndSiteCodes) {
  std::wstring path = dir / L"apx00004.inx";
  Bytes good = pack::BuildApexClientFile(Example());
  uint32_t sum = pack::GetU32(good, 56);
  ApexRecord* got = nullptr;
  uint32_t count = 0;
  unsigned status = 0;

  // The length message shows G and (length - 68) / 14; site 147.
  test::WriteFileBytes(path, Longer(good));
  // The file is 140 bytes long, and (140 - 68) / 14 gives 5 with the rest dropped. Neither number
  // in the message is the count of the three records: the 2 is the number of groups and the 5 is
  // derived from the length.
  EXPECT_FALSE(ApexGetClientInxData(path.c_str(), kInxRoleDownloaded, &got, &count, &status));
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"ApexGetClientInxData File is corrupt",
                                                   L"ApexGetClientInxData File name : " + path,
                                                   L"ApexGetClientInxData [ActualRecordCount : 2] "
                                                   L"[ExpectedRecordCount : 5]"}));
  ExpectDebugLogHasTheSame();
  EXPECT_EQ(Reports(), (std::vector<std::string>{Report("93", 2)}));
  // The silent loader adds nothing.
  ClearLogs();
  ResetReports();
  EXPECT_FALSE(ApexLoadClientInx(path.c_str(), &got, &count, &status));
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Reports().empty());

  // A wrong magic shows two equal checksums; site 146.
  test::WriteFileBytes(path, With(good, 1, 'Q'));
  EXPECT_FALSE(ApexGetClientInxData(path.c_str(), 0, &got, &count, &status));
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{L"ApexGetClientInxData File is corrupt",
                                       L"ApexGetClientInxData File name : " + path,
                                       L"ApexGetClientInxData [FileChecksum : " + Hex(sum) +
                                           L"] [CalculatedChecksum : " + Hex(sum) + L"]"}));
  EXPECT_EQ(Reports(), (std::vector<std::string>{Report("92", 0)}));

  // The validator's sites: 150 written, 147 (then 157) length, 146 content.
  struct Case {
    Bytes bytes;
    uint32_t written;
    const char* site;
    // The checksum is a plain sum of stored bytes. Flipping the bit 8 at byte 90 moves it by 8 up
    // or down, so the expected text takes off the old byte and adds the changed one.
    std::wstring numbers;
  } cases[] = {
      {good, 0x1234, "96", L"[WrittenChecksum : 00001234] [FileChecksum : " + Hex(sum) + L"]"},
      {Longer(good), sum, "93", L"[ActualRecordCount : 2] [ExpectedRecordCount : 5]"},
      {With(good, 90, good[90] ^ 8), sum, "92",
       L"[FileChecksum : " + Hex(sum) + L"] [CalculatedChecksum : " +
           Hex(sum - good[90] + (good[90] ^ 8)) + L"]"},
  };
  for (const Case& c : cases) {
    ClearLogs();
    ResetReports();
    test::WriteFileBytes(path, c.bytes);
    bool valid = true;
    ApexIsClientInxValid(path.c_str(), 0, c.written, &valid, &status);
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"ApexIsClientInxValid File is corrupt",
                                                     L"ApexIsClientInxValid File name : " + path,
                                                     L"ApexIsClientInxValid " + c.numbers}));
    EXPECT_EQ(Reports(), (std::vector<std::string>{Report(c.site, 0)}));
  }

  // The writer names the validator when a proof fails.
  ClearLogs();
  ApexClientImage image;
  ASSERT_TRUE(ApexEncodeClientInx(Example().data(), 3, &image));
  // With no columns the file is too short and the validator returns false. Its three messages come
  // first and the writer adds two, hence five.
  EXPECT_FALSE(ApexWriteClientInx(path.c_str(), &image.header, &image.block, image.groups.data(), 2,
                                  nullptr, nullptr, nullptr, 3, &status));
  std::vector<std::wstring> m = Messages();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[3], L"ApexWriteClientInx ApexIsClientInxValid failed");
  EXPECT_EQ(m[4], L"ApexWriteClientInx File name : " + path);
  ClearLogs();
  InxHeader wrong = image.header;
  wrong.checksum.set(0);
  // This time the length fits and the validator returns true with valid false, so the writer
  // speaks of an invalid file and not of a failed validator.
  EXPECT_FALSE(ApexWriteClientInx(path.c_str(), &wrong, &image.block, image.groups.data(), 2,
                                  image.column1.data(), image.column2.data(), image.column3.data(),
                                  3, &status));
  m = Messages();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[3], L"ApexWriteClientInx File is invalid (corrupt)");

  // A good write logs nothing and records the fingerprint.
  ClearLogs();
  ASSERT_TRUE(ApexWriteClientRecords(path.c_str(), Example().data(), 3, &status));
  EXPECT_TRUE(Messages().empty());
  // GetPrivateProfileIntA needs the full path, since a bare name is looked up in the Windows
  // directory. The default of -1 would reveal a missing entry, and 139 is the whole file, 68 + 20
  // + 51.
  std::string ini = test::Narrow(logs + L"\\updt.ini");
  EXPECT_EQ(GetPrivateProfileIntA("apx00004.inx", "vorqlen", -1, ini.c_str()), 139);
}

TEST_F(ApexLogs, MetaMessagesNameTheBareFile) {
  Bytes meta = pack::BuildApexMetaFile({pack::MakeApexMeta(1, 0, 0xFFFF, 1)});
  uint32_t sum = pack::GetU32(meta, 56);
  uint32_t count = 0;
  ApexMetaRecord* records = nullptr;
  unsigned status = 0;
  // Two surplus bytes do not fill another record, so the division drops them and both counts in
  // the message are 1 although the length is wrong.
  test::WriteFileBytes(dir / L"sigapmta.inx", Longer(Longer(meta)));
  EXPECT_FALSE(ApexGetMetaInxData(dir.path().c_str(), L"sigapmta.inx", kInxRoleInstalled, 1, &count,
                                  &records, &status));
  EXPECT_EQ(
      Messages(),
      (std::vector<std::wstring>{
          L"ApexGetMetaInxData File is corrupt", L"ApexGetMetaInxData File name : sigapmta.inx",
          L"ApexGetMetaInxData [ActualRecordCount : 1] [ExpectedRecordCount : 1]"}));
  EXPECT_EQ(Reports(), (std::vector<std::string>{Report("91", 1)}));
  ClearLogs();
  ResetReports();
  test::WriteFileBytes(dir / L"sigapmta.inx", With(meta, 4, 2));
  EXPECT_FALSE(ApexGetMetaInxData(dir.path().c_str(), L"sigapmta.inx", kInxRoleDownloaded, 1,
                                  &count, &records, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{L"ApexGetMetaInxData File is corrupt",
                                       L"ApexGetMetaInxData File name : sigapmta.inx",
                                       L"ApexGetMetaInxData [FileChecksum : " + Hex(sum) +
                                           L"] [CalculatedChecksum : " + Hex(sum) + L"]"}));
  EXPECT_EQ(Reports(), (std::vector<std::string>{Report("90", 2)}));
}

}  // namespace
}  // namespace vorq
