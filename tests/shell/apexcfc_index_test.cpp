/*
 * Checks reading, writing, validating and loading of Apexcfc index files, which hold a 64-byte
 * start followed by records of 39 bytes. Images from the pack helpers are written to a temporary
 * directory, damaged in one place at a time, and the calls must answer with the expected status
 * and cleared or filled outputs. To write a file, the records are first encoded, the resulting sum
 * goes into the header, and header and records are then passed on together. The last test follows
 * the messages, the corruption reports and the recorded file length.
 */
#include "inx/apexcfc_index.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "apexcfc_pack.h"
#include "common/status.h"
#include "support/inx_log_fixture.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::Hex;
using test::TempDir;

// The first two arguments rise with i, so the records of one call differ and a block stored at the
// wrong place would show.
std::vector<ApexcfcRecord> Records(uint32_t n, uint8_t seed = 1) {
  std::vector<ApexcfcRecord> r;
  for (uint32_t i = 0; i < n; ++i)
    r.push_back(pack::MakeApexcfcRecord(0x00020000 + i * 3, i * 11 + 1, seed));
  return r;
}

TEST(ApexcfcGetInxData, ReadsRecordsOrFailsWithItsStatus) {
  TempDir dir;
  std::vector<ApexcfcRecord> plain = Records(3);
  Bytes good = pack::BuildApexcfcFile(plain);
  Bytes crc = good;  // the crc bytes of the last record
  // A record is 39 bytes, so 64 + 78 is the start of the third, and its crc takes bytes 29 and 30.
  // The row built from this must pass: the checksum leaves the crc out and the reader does not
  // reject a changed one. The flipped byte 5 of the same record is caught.
  crc[64 + 78 + 29] ^= 0x5A;
  Bytes longer = good;
  longer.push_back(0);
  Bytes payload = good;
  payload[64 + 78 + 5] ^= 0x40;
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    unsigned status;
  } cases[] = {
      {"good", good, true, 0},
      {"crc changed", crc, true, 0},
      {"one byte longer", longer, false, kStatusCorrupt},
      {"payload changed", payload, false, kStatusCorrupt},
      {"short header", Bytes(good.begin(), good.begin() + 50), false, kStatusShortRead},
      {"short count", Bytes(good.begin(), good.begin() + 62), false, kStatusShortRead},
  };
  std::wstring path = dir / L"cf044002.inx";
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    InxData<ApexcfcRecord> data;
    unsigned status = 77;
    EXPECT_EQ(ApexcfcGetInxData(path.c_str(), kInxRoleDownloaded, &data, &status), c.ok) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    if (c.ok) {
      ASSERT_EQ(data.recordCount(), 3u);
      const auto* r = data.records.data();
      // Just the 29 bytes before the crc are compared with plain. The crc is held against the raw
      // file bytes instead, so the altered value of the second row must arrive as it is stored.
      EXPECT_EQ(std::memcmp(&r[1], &plain[1], 29), 0) << c.what;
      EXPECT_EQ(r[2].crc.get(), LoadLeU16(c.bytes.data() + 64 + 78 + 29)) << c.what;
    } else {
      EXPECT_EQ(data.records.data(), nullptr) << c.what;
    }
    InxDataRelease(&data);
  }
  InxData<ApexcfcRecord> data;
  unsigned status = 0;
  EXPECT_FALSE(ApexcfcGetInxData((dir / L"absent.inx").c_str(), 2, &data, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  EXPECT_FALSE(ApexcfcGetInxData(nullptr, 2, &data, &status));
  EXPECT_EQ(status, kStatusMissingArgument);

  // 4,096 records take one block, 4,097 two; the last record arrives whole.
  for (uint32_t n : {4096u, 4097u}) {
    std::vector<ApexcfcRecord> many = Records(n, 9);
    test::WriteFileBytes(path, pack::BuildApexcfcFile(many));
    ASSERT_TRUE(ApexcfcGetInxData(path.c_str(), 0, &data, &status)) << n;
    ASSERT_EQ(data.recordCount(), n);
    const auto* r = data.records.data();
    // With 4,097 records the last one is alone in the second block, so it would be wrong if that
    // block were put at a wrong offset.
    EXPECT_EQ(r[n - 1].id.get(), many[n - 1].id.get());
    EXPECT_EQ(std::memcmp(r[n - 1].payload3, many[n - 1].payload3, 8), 0);
    InxDataRelease(&data);
  }
}

TEST(ApexcfcWriteInx, WritesProvesAndFailsOnAWrongChecksum) {
  TempDir dir;
  std::wstring path = dir / L"cfc00007.inx";
  unsigned status = 9;
  test::WriteFileBytes(path, Bytes(300, 0xEE));  // overwritten in place
  ASSERT_TRUE(ApexcfcCreateZeroInx(path.c_str(), &status));
  EXPECT_EQ(status, 0u);
  Bytes zero = test::ReadFileBytes(path);
  EXPECT_EQ(zero, pack::BuildApexcfcFile({}));
  EXPECT_EQ(zero.size(), 64u);

  std::vector<ApexcfcRecord> plain = Records(5000, 3);
  Bytes expect = pack::BuildApexcfcFile(plain);
  // ApexcfcEncodeRecords changes the records in place and returns the checksum of the encoded
  // form. Working on a copy keeps plain readable, and the header has to be made after the encoding
  // because it needs that sum.
  std::vector<ApexcfcRecord> stored = plain;
  uint32_t sum = ApexcfcEncodeRecords(stored.data(), stored.size(), ApexcfcCrcMode::kCompute);
  InxHeader header = InxMakeHeader(kApexcfcFamily, sum);
  ASSERT_TRUE(ApexcfcWriteInx(path.c_str(), &header, 5000, stored.data(), &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(test::ReadFileBytes(path), expect);

  // Without records only the header and the count are written; the proof
  // then fails on the length, and the final name keeps the finished file.
  EXPECT_FALSE(ApexcfcWriteInx(path.c_str(), &header, 5000, nullptr, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_EQ(test::ReadFileBytes(path), expect);
  EXPECT_FALSE(test::Exists(path + L".vqtmp"));

  InxHeader wrong = InxMakeHeader(kApexcfcFamily, sum + 1);
  EXPECT_FALSE(ApexcfcWriteInx(path.c_str(), &wrong, 5000, stored.data(), &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_EQ(test::ReadFileBytes(path), expect);

  // The validator: written checksum first, then length, then content; a
  // content mismatch is told by the flag alone.
  test::WriteFileBytes(path, expect);
  Bytes longer = expect;
  longer.push_back(1);
  Bytes content = expect;
  // This is the last record, so the validator has to carry its sum through to the end of the file
  // to notice the change.
  content[64 + 39 * 4999 + 2] ^= 8;  // inside the second block
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t written;
    // The row with a differing written checksum uses the longer image and still gets status 0, so
    // the length is not reached. A content mismatch leaves status 0 as well, where
    // ApexIsClientInxValid sets corrupt, so after a true return valid has to be read.
    bool ok, valid;
    unsigned status;
  } cases[] = {
      {"good", expect, sum, true, true, 0},
      {"written differs", longer, sum + 1, true, false, 0},
      {"length", longer, sum, false, true, kStatusCorrupt},
      {"content", content, sum, true, false, 0},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    bool valid = !c.valid;
    EXPECT_EQ(ApexcfcIsInxValid(path.c_str(), 0, c.written, &valid, &status), c.ok) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }
  EXPECT_FALSE(ApexcfcWriteInx(path.c_str(), nullptr, 0, nullptr, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  EXPECT_FALSE(
      ApexcfcWriteInx((dir / L"no\\such\\x.inx").c_str(), &header, 5000, stored.data(), &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
}

TEST(ApexcfcLoadInx, LoadsWhatApexcfcSaveInxWritesInCarryMode) {
  TempDir dir;
  std::wstring path = dir / L"cfc00001.inx", copy = dir / L"copy.inx";
  std::vector<ApexcfcRecord> plain = Records(2100, 4);  // three blocks of 1,024
  Bytes file = pack::BuildApexcfcFile(plain);
  test::WriteFileBytes(path, file);
  ApexcfcRecord* records = nullptr;
  uint32_t count = 0;
  unsigned status = 5;
  ASSERT_TRUE(ApexcfcLoadInx(path.c_str(), &records, &count, &status));
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(count, 2100u);
  EXPECT_EQ(std::memcmp(&records[2099], &plain[2099], 29), 0);
  // Carry mode keeps each record's crc: the same file comes out.
  uint32_t sum = ApexcfcEncodeRecords(records, count, ApexcfcCrcMode::kCarry);
  InxHeader header = InxMakeHeader(kApexcfcFamily, sum);
  ASSERT_TRUE(ApexcfcSaveInx(copy.c_str(), &header, count, records, &status));
  EXPECT_EQ(test::ReadFileBytes(copy), file);
  // The caller owns the array that the loader hands out and releases it with std::free.
  std::free(records);

  Bytes longer = file;
  longer.push_back(0);
  Bytes payload = file;
  // Byte 100 is byte 36 of the first record, behind its crc at 29 and 30, so the checksum takes in
  // bytes on both sides of the crc.
  payload[100] ^= 1;
  struct Case {
    Bytes bytes;
    unsigned status;
  } cases[] = {{longer, kStatusCorrupt},
               {payload, kStatusCorrupt},
               {Bytes(file.begin(), file.begin() + 63), kStatusShortRead}};
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    // Points at a live variable, so the null expected below has to be set by the loader. In the
    // first row count still holds 2,100 and must become 0 as well.
    records = reinterpret_cast<ApexcfcRecord*>(&count);
    EXPECT_FALSE(ApexcfcLoadInx(path.c_str(), &records, &count, &status));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0u);
  }
  EXPECT_FALSE(ApexcfcLoadInx((dir / L"absent").c_str(), &records, &count, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  EXPECT_FALSE(ApexcfcSaveInx((dir / L"no\\such\\x").c_str(), &header, 0, nullptr, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  EXPECT_FALSE(ApexcfcSaveInx(copy.c_str(), nullptr, 0, nullptr, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
}

using ApexcfcReports = test::Reporting;

TEST_F(ApexcfcReports, EveryFindingHasItsMessagesAndSiteCode) {
  std::wstring path = dir / L"cf044002.inx";
  Bytes good = pack::BuildApexcfcFile(Records(2));
  uint32_t sum = pack::GetU32(good, 56);
  Bytes longer = good;
  longer.push_back(0);
  Bytes payload = good;
  payload[64 + 3] ^= 1;
  // The checksum is a plain sum of the stored record bytes without the crc. The new value is
  // therefore the old one less the former byte 67, which is byte 3 of the first record, plus the
  // changed one.
  uint32_t changed = sum - good[67] + payload[67];
  const std::wstring name = L"File name : " + path;
  // The longer file has 143 bytes, and (143 - 64) / 39 is 2 with one byte over, so both counts
  // show 2 although the length is wrong.
  const std::wstring lengthLine = L"[ActualRecordCount : 2] [ExpectedRecordCount : 2]";
  const std::wstring sumLine =
      L"[FileChecksum : " + Hex(sum) + L"] [CalculatedChecksum : " + Hex(changed) + L"]";

  InxData<ApexcfcRecord> data;
  unsigned status = 0;
  test::WriteFileBytes(path, longer);
  EXPECT_FALSE(ApexcfcGetInxData(path.c_str(), kInxRoleDownloaded, &data, &status));
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"ApexcfcGetInxData File is corrupt",
                                                   L"ApexcfcGetInxData " + name,
                                                   L"ApexcfcGetInxData " + lengthLine}));
  ExpectDebugLogHasTheSame();
  EXPECT_EQ(Reports(), std::vector<std::string>{CorruptLine(161, 2)});

  // Whole lists are compared, so the findings of the previous step have to go first.
  ResetReports();
  ClearMessages();
  test::WriteFileBytes(path, payload);
  EXPECT_FALSE(ApexcfcGetInxData(path.c_str(), kInxRoleWritten, &data, &status));
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"ApexcfcGetInxData File is corrupt",
                                                   L"ApexcfcGetInxData " + name,
                                                   L"ApexcfcGetInxData " + sumLine}));
  EXPECT_EQ(Reports(), std::vector<std::string>{CorruptLine(160, 0)});

  struct Case {
    Bytes bytes;
    uint32_t written;
    uint32_t site;
    std::wstring line;
  } cases[] = {
      {good, 0x42, 164, L"[WrittenChecksum : 00000042] [FileChecksum : " + Hex(sum) + L"]"},
      {longer, sum, 170, lengthLine},
      {payload, sum, 167, sumLine},
  };
  for (const Case& c : cases)
    ExpectValidatorFinding(ApexcfcIsInxValid, L"ApexcfcIsInxValid", path, c.bytes, c.written,
                           c.site, c.line);

  // The writer names its validator; the loader is silent.
  ResetReports();
  ClearMessages();
  std::vector<ApexcfcRecord> stored = Records(2);
  uint32_t right = ApexcfcEncodeRecords(stored.data(), 2, ApexcfcCrcMode::kCompute);
  InxHeader header = InxMakeHeader(kApexcfcFamily, right);
  // The first number in the message is the count stored in the file and the second comes from its
  // length: 2 was written, and (64 - 64) / 39 is 0. The same header succeeds below once the
  // records are passed.
  EXPECT_FALSE(ApexcfcWriteInx(path.c_str(), &header, 2, nullptr, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{
                L"ApexcfcIsInxValid File is corrupt", L"ApexcfcIsInxValid " + name,
                L"ApexcfcIsInxValid [ActualRecordCount : 2] [ExpectedRecordCount : 0]",
                L"ApexcfcWriteInx ApexcfcIsInxValid failed", L"ApexcfcWriteInx " + name}));
  ClearMessages();
  ResetReports();
  ApexcfcRecord* records = nullptr;
  uint32_t count = 0;
  test::WriteFileBytes(path, payload);
  EXPECT_FALSE(ApexcfcLoadInx(path.c_str(), &records, &count, &status));
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Reports().empty());

  // A good write logs nothing and records its fingerprint.
  ASSERT_TRUE(ApexcfcWriteInx(path.c_str(), &header, 2, stored.data(), &status));
  EXPECT_TRUE(Messages().empty());
  std::string ini = test::Narrow(logs + L"\\updt.ini");
  // The default of -1 would reveal a missing entry. The recorded length covers the 64-byte start
  // and two records of 39 bytes.
  EXPECT_EQ(GetPrivateProfileIntA("cf044002.inx", "vorqlen", -1, ini.c_str()), 64 + 78);
}

}  // namespace
}  // namespace vorq
