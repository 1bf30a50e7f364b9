// What the INX sequences and the catalogue leave in the logs, the report
// channel and the fingerprint file.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/update_series.h"
#include "catalogue/update_version.h"
#include "common/log.h"
#include "common/mrs_record.h"
#include "common/status.h"
#include "gn_case.h"
#include "inx/component_file.h"
#include "inx/gn_index.h"
#include "inx/inx_sum_behind.h"
#include "inx_pack.h"
#include "merge/gn_merge.h"
#include "support/inx_log_fixture.h"
#include "support/log_lines.h"
#include "support/machine_state.h"
#include "support/test_support.h"
#include "update_index_pack.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

using test::Hex;
using test::Logged;
using test::Reporting;

Bytes GnFile(std::vector<uint32_t> keys) {
  std::vector<GnRecord> recs;
  for (uint32_t k : keys) recs.push_back(pack::MakeGnRecord(k));
  return pack::BuildGnFile(recs);
}

TEST_F(Logged, ReaderMessagesShowTheNumbersOfTheFailedCheck) {
  std::wstring path = dir / L"gn000101.inx";
  Bytes good = GnFile({5, 9, 12});
  Bytes longer = good;
  longer.push_back(0);
  Bytes magic = good;
  magic[0] = 'g';
  uint32_t sum = pack::GetU32(good, 56);
  struct Case {
    Bytes bytes;
    std::wstring numbers;
  } cases[] = {
      {longer, L"[ActualRecordCount : 3] [ExpectedRecordCount : 3]"},
      {Bytes(good.begin(), good.end() - 1), L"[ActualRecordCount : 3] [ExpectedRecordCount : 2]"},
      // A wrong magic with a right checksum shows two equal checksums.
      {magic, L"[FileChecksum : " + Hex(sum) + L"] [CalculatedChecksum : " + Hex(sum) + L"]"},
  };
  for (const Case& c : cases) {
    ClearLogs();
    test::WriteFileBytes(path, c.bytes);
    InxData<GnRecord> data;
    unsigned status = 0;
    EXPECT_FALSE(GnGetInxData(path.c_str(), kInxRoleDownloaded, &data, &status));
    EXPECT_EQ(status, kStatusCorrupt);
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"GnGetInxData File is corrupt",
                                                     L"GnGetInxData File name : " + path,
                                                     L"GnGetInxData " + c.numbers}));
    ExpectDebugLogHasTheSame();
  }
}

TEST_F(Logged, WriterProofsNameTheValidator) {
  std::wstring path = dir / L"genmlwnm.inx";
  std::vector<GnRecord> recs = {pack::MakeGnRecord(3), pack::MakeGnRecord(8)};
  Bytes expect = pack::BuildGnFile(recs);
  uint32_t sum = InxEncodeRecords(reinterpret_cast<uint8_t*>(recs.data()), recs.size(),
                                  sizeof(GnRecord), kGnFamily.exempt);
  GnCountBlock block;
  std::memcpy(&block, expect.data() + 60, sizeof block);
  unsigned status = 0;

  // The header's checksum differs from the records': the first proof finds
  // the file invalid.
  InxHeader wrong = InxMakeHeader(kGnFamily, sum + 1);
  EXPECT_FALSE(GnWriteInx(path.c_str(), &wrong, &block, recs.data(), &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{
                L"GnIsInxValid File is corrupt", L"GnIsInxValid File name : " + path,
                L"GnIsInxValid [FileChecksum : " + Hex(sum + 1) + L"] [CalculatedChecksum : " +
                    Hex(sum) + L"]",
                L"GnWriteInx File is invalid (corrupt)", L"GnWriteInx File name : " + path}));
  ExpectDebugLogHasTheSame();

  // Without the records the proof cannot even examine the file.
  ClearLogs();
  InxHeader right = InxMakeHeader(kGnFamily, sum);
  EXPECT_FALSE(GnWriteInx(path.c_str(), &right, &block, nullptr, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{
                            L"GnIsInxValid File is corrupt", L"GnIsInxValid File name : " + path,
                            L"GnIsInxValid [ActualRecordCount : 2] [ExpectedRecordCount : 0]",
                            L"GnWriteInx GnIsInxValid failed", L"GnWriteInx File name : " + path}));

  // A written checksum that differs from the header is reported as such.
  ClearLogs();
  test::WriteFileBytes(path, expect);
  bool valid = true;
  ASSERT_TRUE(GnIsInxValid(path.c_str(), 0, 0x1234, &valid, &status));
  EXPECT_FALSE(valid);
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{
                L"GnIsInxValid File is corrupt", L"GnIsInxValid File name : " + path,
                L"GnIsInxValid [WrittenChecksum : 00001234] [FileChecksum : " + Hex(sum) + L"]"}));

  // A good write logs nothing and records the fingerprint between its proofs.
  ClearLogs();
  ASSERT_TRUE(GnWriteInx(path.c_str(), &right, &block, recs.data(), &status));
  EXPECT_TRUE(Messages().empty());
  std::string ini = test::Narrow(logs + L"\\updt.ini");
  EXPECT_EQ(GetPrivateProfileIntA("genmlwnm.inx", "vorqlen", -1, ini.c_str()), 76 + 80);
  char md5[64] = {};
  GetPrivateProfileStringA("genmlwnm.inx", "vorqmd5", "", md5, sizeof md5, ini.c_str());
  EXPECT_EQ(std::strlen(md5), 32u);
  ASSERT_TRUE(GnCreateZeroInx(path.c_str(), &status));
  EXPECT_EQ(GetPrivateProfileIntA("genmlwnm.inx", "vorqlen", -1, ini.c_str()), 76);
}

TEST_F(Logged, ComponentListMessagesWithoutAReport) {
  std::wstring update = dir.Sub(L"update");
  std::wstring list = update + L"\\inccmpnt.lst";
  // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72
  pack::ComponentFileEntry abc{"abc.inx",
                               {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f,
                                0x7d, 0x28, 0xe1, 0x7f, 0x72}};
  test::WriteFileText(update + L"\\abc.inx", "abc");
  test::WriteFileBytes(list, pack::BuildComponentFile({abc, {"absent.inx", {}}}));
  unsigned status = 9;
  EXPECT_TRUE(IncCheckComponentFiles(list.c_str(), update.c_str(), &status));
  EXPECT_EQ(status, 0u);
  test::WriteFileText(update + L"\\abc.inx", "abd");
  EXPECT_FALSE(IncCheckComponentFiles(list.c_str(), (update + L"\\").c_str(), &status));
  EXPECT_EQ(status, 0u);  // a digest mismatch has no status of its own
  EXPECT_TRUE(Messages().empty());

  Bytes longer = pack::BuildComponentFile({abc});
  longer.push_back(0);
  test::WriteFileBytes(list, longer);
  EXPECT_FALSE(IncCheckComponentFiles(list.c_str(), update.c_str(), &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{
                L"IncGetComponentFileData File is corrupt",
                L"IncGetComponentFileData File name : " + list,
                L"IncGetComponentFileData [ActualRecordCount : 1] [ExpectedRecordCount : 1]"}));
}

TEST_F(Logged, VersionLineGoesToTheProductLogAlone) {
  std::wstring download = dir.Sub(L"download");
  pack::UpdateIndexSpec plan;
  plan.major = 440;
  plan.minor = 2;
  test::WriteFileBytes(download + L"\\00000001_index.dat", pack::BuildUpdateIndex(plan));
  size_t debugBefore = test::LogMessages(debugLog).size();
  ASSERT_TRUE(IncUpdtLogVersion(product.c_str(), download.c_str(), dir.c_str()));
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{
                            L"IncUpdtLogVersion Client version - [Major : 1] [Minor : 0] >> "
                            L"Server version - [Major : 440] [Minor : 2]"}));
  EXPECT_EQ(test::LogMessages(debugLog).size(), debugBefore);
}

TEST_F(Reporting, OnlyTheFirstCorruptionOfARunIsReported) {
  std::wstring a = dir / L"gn000101.inx", b = dir / L"genmlwnm.inx";
  Bytes longer = GnFile({1});
  longer.push_back(0);
  Bytes badSum = GnFile({1});
  badSum[80] ^= 1;
  test::WriteFileBytes(a, longer);
  test::WriteFileBytes(b, badSum);
  InxData<GnRecord> data;
  unsigned status = 0;
  EXPECT_FALSE(GnGetInxData(a.c_str(), kInxRoleDownloaded, &data, &status));
  EXPECT_FALSE(GnGetInxData(b.c_str(), kInxRoleInstalled, &data, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  // Site 117 (length) with role 2; the second finding only logs.
  EXPECT_EQ(Reports(), (std::vector<std::string>{"ZTSRPT_INX_CORRUPT%2C2%2C75%2CN%2FA%2C2"}));
  EXPECT_EQ(GetPrivateProfileIntA("UPDATE", "ZTSRPT_ZTINXCOR", -1, settings.c_str()), 1);
  EXPECT_EQ(Messages().size(), 6u);

  // After a reset the validator's sites: 119 for a written checksum, 120 for
  // the content, 125 for the length.
  struct Case {
    Bytes bytes;
    uint32_t written;
    const char* site;
  } cases[] = {{GnFile({1}), 1, "77"},
               {badSum, pack::GetU32(badSum, 56), "78"},
               {longer, pack::GetU32(longer, 56), "7D"}};
  for (const Case& c : cases) {
    ResetReports();
    test::WriteFileBytes(b, c.bytes);
    bool valid = true;
    GnIsInxValid(b.c_str(), kInxRoleWritten, c.written, &valid, &status);
    EXPECT_EQ(Reports(), (std::vector<std::string>{std::string("ZTSRPT_INX_CORRUPT%2C2%2C") +
                                                   c.site + "%2CN%2FA%2C0"}));
  }
  // The component list reports nothing.
  ResetReports();
  test::WriteFileBytes(a, Bytes(69, 0));
  ComponentFileRecord* records = nullptr;
  uint32_t count = 0;
  EXPECT_FALSE(IncGetComponentFileData(a.c_str(), &records, &count, &status));
  EXPECT_TRUE(Reports().empty());
}

// An installation that has reached the Gn family's base, 438.1.
void InstallAtGnBase(const std::wstring& product) {
  pack::UpdateIndexSpec plan;
  plan.major = 438;
  plan.minor = 1;
  test::WriteFileBytes(product + L"\\00000001_index.dat", pack::BuildUpdateIndex(plan));
}

TEST_F(Reporting, InstalledGnIndexThatCannotBeCopiedIsReported) {
  // The installation has reached the family's base, but its index is gone.
  InstallAtGnBase(product);
  std::wstring update = dir.Sub(L"update");
  InxFamilyRangeDesc desc{438, 1, 0, 0, L"gn%04d%02d.inx", nullptr, L"genmlwnm.inx"};
  unsigned status = 0;
  EXPECT_FALSE(GnCheckCopyRequiredFiles(1, product.c_str(), update.c_str(), &desc, &status));
  EXPECT_EQ(status, kStatusCopyFailed);
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{
                L"GnCheckCopyRequiredFiles CopyFile failed : 2",
                L"GnCheckCopyRequiredFiles Source file : " + product + L"\\genmlwnm.inx",
                L"GnCheckCopyRequiredFiles Target file : " + update + L"\\genmlwnm.inx"}));
  ExpectDebugLogHasTheSame();
  EXPECT_EQ(Reports(), (std::vector<std::string>{"ZTSRPT_INX_CORRUPT%2C2%2C74%2CN%2FA%2C1"}));
  EXPECT_FALSE(test::Exists(update + L"\\genmlwnm.inx"));
}

// The merge reads the installed index where it lies, without a copy; what
// would have made the copy fail still fails it with the copy's messages and
// report (none for a file another process holds), and what the reader finds
// in the bytes is told as it was for the working copy. Nothing is left in
// updateFolder.
TEST_F(Reporting, InstalledGnIndexThatCannotBeReadFailsTheMergeAsTheCopyDid) {
  InstallAtGnBase(product);
  std::wstring update = dir.Sub(L"update"), installed = product + L"\\genmlwnm.inx";
  InxFamilyRangeDesc desc{438, 1, 0, 0, L"gn%04d%02d.inx", nullptr, L"genmlwnm.inx"};
  UpdateSeriesList* series = nullptr;
  UpdateSeriesList* tail = nullptr;
  ASSERT_TRUE(AppendSeriesNode(kKindWeeklyMarker, 438, 1, kStepTypeWeekly, &series, &tail));
  auto merge = [&](unsigned* status) {
    ClearMessages();
    ResetReports();
    return GnMergeInx(1, series, product.c_str(), product.c_str(), update.c_str(), &desc, status);
  };
  const std::vector<std::wstring> copyFailed = {
      L"GnCheckCopyRequiredFiles Source file : " + installed,
      L"GnCheckCopyRequiredFiles Target file : " + update + L"\\genmlwnm.inx"};
  unsigned status = 0;
  // Gone.
  EXPECT_FALSE(merge(&status));
  EXPECT_EQ(status, kStatusCopyFailed);
  std::vector<std::wstring> lines = {L"GnCheckCopyRequiredFiles CopyFile failed : 2"};
  lines.insert(lines.end(), copyFailed.begin(), copyFailed.end());
  EXPECT_EQ(Messages(), lines);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"ZTSRPT_INX_CORRUPT%2C2%2C74%2CN%2FA%2C1"}));
  // Held by another process.
  test::WriteFileBytes(installed, pack::BuildGnFile({pack::MakeGnRecord(5, 1)}));
  {
    HANDLE held = CreateFileW(installed.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(merge(&status));
    CloseHandle(held);
  }
  EXPECT_EQ(status, kStatusCopyFailed);
  lines[0] = L"GnCheckCopyRequiredFiles CopyFile failed : 32";
  EXPECT_EQ(Messages(), lines);
  EXPECT_TRUE(Reports().empty());
  // Read, but corrupt: the reader's messages and report, role 1.
  Bytes corrupt = pack::BuildGnFile({pack::MakeGnRecord(5, 1)});
  corrupt[76 + 3] ^= 0x10;
  test::WriteFileBytes(installed, corrupt);
  EXPECT_FALSE(merge(&status));
  EXPECT_EQ(status, kStatusCorrupt);
  std::vector<std::wstring> got = Messages();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], L"GnGetInxData File name : " + update + L"\\genmlwnm.inx.vqwork");
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(test::ListFolder(update).empty());
  ExpectDebugLogHasTheSame();
  FreeSeriesList(series);
}

// The merge keeps the records as the files hold them and takes their sums
// as read: the union of good steps is the file the publisher expects, and of
// three steps the bad middle one is told with the sums its reader found, and
// nothing is written.
TEST_F(Reporting, GnMergeOfStepsWritesTheirUnionAndTellsTheFirstBadStep) {
  InstallAtGnBase(product);
  std::wstring update = dir.Sub(L"update");
  InxFamilyRangeDesc desc{438, 1, 0, 0, L"gn%04d%02d.inx", nullptr, L"genmlwnm.inx"};
  UpdateSeriesList* series = nullptr;
  UpdateSeriesList* tail = nullptr;
  // Keys that repeat within and across the files, every plain word set.
  std::vector<std::vector<GnRecord>> inputs;
  for (uint32_t f = 0; f < 4; ++f) {
    std::vector<GnRecord> records = pack::GnRandomRecords(300, 400, f + 1, static_cast<uint8_t>(f));
    for (size_t i = 0; i < records.size(); ++i) records[i].plainWord.set(0x8000u | f << 12 | i);
    inputs.push_back(records);
    if (f == 0) continue;
    ASSERT_TRUE(AppendSeriesNode(kKindApply, 438, 1 + f, kStepTypeDaily, &series, &tail));
  }
  const std::wstring steps[] = {update + L"\\gn043802.inx", update + L"\\gn043803.inx",
                                update + L"\\gn043804.inx"};
  auto lay = [&](int bad) {
    test::WriteFileBytes(product + L"\\genmlwnm.inx", pack::BuildGnFile(inputs[0]));
    for (int f = 1; f < 4; ++f) {
      Bytes file = pack::BuildGnFile(inputs[f]);
      if (f == bad) file[76 + 41] ^= 0x10;  // a stored byte of the second record
      test::WriteFileBytes(steps[f - 1], file);
    }
    ClearMessages();
    ResetReports();
  };
  unsigned status = 0xDEADBEEF;
  lay(0);
  EXPECT_TRUE(
      GnMergeInx(1, series, product.c_str(), product.c_str(), update.c_str(), &desc, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(test::ReadFileBytes(update + L"\\genmlwnm.inx"), pack::ExpectedGnMergeFile(inputs));
  EXPECT_TRUE(Reports().empty());

  DeleteFileW((update + L"\\genmlwnm.inx").c_str());
  lay(2);
  Bytes bad = test::ReadFileBytes(steps[1]);
  const uint32_t fileSum = pack::GetU32(bad, 56);
  // The reader sums the byte as it finds it.
  const uint32_t found = fileSum + bad[76 + 41] - (bad[76 + 41] ^ 0x10);
  EXPECT_FALSE(
      GnMergeInx(1, series, product.c_str(), product.c_str(), update.c_str(), &desc, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{L"GnGetInxData File is corrupt",
                                       L"GnGetInxData File name : " + steps[1],
                                       L"GnGetInxData [FileChecksum : " + test::Hex(fileSum) +
                                           L"] [CalculatedChecksum : " + test::Hex(found) + L"]"}));
  EXPECT_EQ(Reports(), std::vector<std::string>{CorruptLine(118, kInxRoleDownloaded)});
  EXPECT_FALSE(test::Exists(update + L"\\genmlwnm.inx"));
  FreeSeriesList(series);
}

// A file large enough to be summed behind its reads: the merge's reader keeps
// its records as stored and finds the sum the decoding reader finds, good or
// damaged in its first, a middle or its last record.
TEST_F(Reporting, LargeGnFileKeptStoredIsSummedAsTheDecodingReaderSumsIt) {
  std::vector<GnRecord> records = pack::GnRandomRecords(
      static_cast<uint32_t>(InxSumBehind::kMinBytes / sizeof(GnRecord) + 5), 1u << 30, 9, 3);
  for (size_t i = 0; i < records.size(); ++i) records[i].plainWord.set(static_cast<uint16_t>(i));
  const Bytes good = pack::BuildGnFile(records);
  const std::wstring path = dir / L"big.inx";
  for (size_t flip : {size_t{0}, size_t{76 + 1}, good.size() / 2, good.size() - 3}) {
    Bytes file = good;
    if (flip) file[flip] ^= 0x21;
    test::WriteFileBytes(path, file);
    OwnedArray<GnRecord> stored;
    uint32_t count = 0, sum = 0;
    unsigned status = 0;
    ClearMessages();
    ResetReports();
    const bool read = GnGetInxStoredInto(path.c_str(), kInxRoleDownloaded, InxTypedRoom(&stored),
                                         &count, &sum, &status);
    const std::vector<std::wstring> storedLines = Messages();
    const std::vector<std::string> storedReports = Reports();
    EXPECT_EQ(read, flip == 0) << flip;
    if (read) {
      EXPECT_EQ(count, records.size());
      EXPECT_EQ(sum, pack::GetU32(file, 56));
      EXPECT_EQ(std::memcmp(stored.data(), file.data() + 76, file.size() - 76), 0);
      continue;
    }
    EXPECT_EQ(status, kStatusCorrupt);
    ClearMessages();
    ResetReports();
    InxData<GnRecord> decoded;
    EXPECT_FALSE(GnGetInxData(path.c_str(), kInxRoleDownloaded, &decoded, &status));
    ASSERT_EQ(storedLines.size(), 3u) << flip;
    EXPECT_EQ(storedLines, Messages()) << flip;
    EXPECT_EQ(storedReports, Reports()) << flip;
  }
}

TEST(RegistryVersion, ProductKeyValueStandsInForAMissingIndex) {
  TempDir dir;
  std::wstring product = dir.Sub(L"product");
  test::InstallFake(L"dorvex", product);
  test::WriteFileText(product + L"\\dorvex.txt",
                      "rpi=1\nfirst=VorqTestVendor\nsecond=VorqTestProduct\n");
  const std::wstring key = L"SOFTWARE\\VorqTestVendor\\VorqTestProduct";
  struct {
    const wchar_t* value;
    uint32_t major, minor;
  } cases[] = {{L"5.7", 5, 7}, {L"5", 1, 0}, {L"12.34x", 12, 34}, {L"v1.2", 1, 0}};
  for (const auto& c : cases) {
    test::RegistryValue value(key, L"IncUpdateIDEndVersion", c.value);
    UpdateIndexInfo info{};
    ASSERT_TRUE(ReadInstalledVersion(product.c_str(), 3, &info, false));
    EXPECT_EQ(info.Major, c.major) << c.value;
    EXPECT_EQ(info.Minor, c.minor) << c.value;
    EXPECT_EQ(info.A, 1u);
    EXPECT_EQ(info.B, 0u);
  }
  // Without an answer of the library the registry is not consulted.
  test::WriteFileText(product + L"\\dorvex.txt",
                      "rpi=0\nfirst=VorqTestVendor\nsecond=VorqTestProduct\n");
  test::RegistryValue value(key, L"IncUpdateIDEndVersion", L"5.7");
  UpdateIndexInfo info{};
  ASSERT_TRUE(ReadInstalledVersion(product.c_str(), 1, &info, false));
  EXPECT_EQ(info.Major, 1u);
  EXPECT_EQ(info.Minor, 0u);
}

}  // namespace
}  // namespace vorq
