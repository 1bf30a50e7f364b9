/*
 * Checks that SML index files and SMLx exclusion files are read, written and validated byte for
 * byte, and that damaged ones fail with the right status, messages and report. Files are built in
 * memory by the pack helpers, damaged at chosen offsets, written to a temporary folder and passed
 * to the readers or the validator. A successful read yields views into one buffer, and the writers
 * take references into that buffer, so it must stay unreleased until they are done. The loader and
 * saver without messages are held to the same bytes but to different status rules. The last test
 * runs on the logging fixture, whose captured messages and reports have to be cleared between
 * findings.
 */
#include "inx/sml_index.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/status.h"
#include "inx/smlx_index.h"
#include "inx_pack.h"
#include "sml_pack.h"
#include "support/inx_log_fixture.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::Hex;
using test::TempDir;

// Entry i gets id i * 5 + 2, key 0x00040000 + i and i % 7 + 1 data bytes of value i, so a block
// read from the wrong place shows. Entry 8, for example, has id 42 and two bytes of 8. Nine
// entries hold 1+2+3+4+5+6+7+1+2 = 31 data bytes, which makes a file of 68 + 9 * 26 + 31 = 333
// bytes.
Bytes SmlFile(uint32_t n) {
  std::vector<pack::SmlEntrySpec> specs;
  for (uint32_t i = 0; i < n; ++i)
    specs.push_back({i * 5 + 2, 0x00040000 + i, Bytes(i % 7 + 1, static_cast<uint8_t>(i)),
                     static_cast<uint8_t>(i)});
  return pack::BuildSmlFile(specs);
}

// The entry table of a stored file rewritten through `edit` in plain form.
Bytes EditTable(Bytes file, uint32_t n, void (*edit)(uint8_t* table)) {
  // The table follows the 64-byte header and the 4-byte count, with 26 bytes for each entry.
  uint8_t* t = file.data() + 68;
  SmlScramble(t, size_t{n} * 26);
  edit(t);
  // The same call that made the table plain scrambles it again. The checksum in the header is left
  // as it was, so an edited file no longer matches it.
  SmlScramble(t, size_t{n} * 26);
  return file;
}

// The references point into the buffer of d, so d must not be released while the vector is in use.
std::vector<SmlEntryRef> Pointers(const SMLInxData& d) {
  std::vector<SmlEntryRef> p;
  for (uint32_t i = 0; i < d.count; ++i) p.push_back(d.entries[i]);
  return p;
}

TEST(SMLGetInxData, ReadsTheWholeFileInPlaceOrFailsWithItsStatus) {
  TempDir dir;
  std::wstring path = dir / L"sa044002.inx";
  Bytes good = SmlFile(9);
  Bytes longer = good;
  longer.push_back(0);
  Bytes data = good;
  // Changes the last data byte and keeps the length, so the checksum has to catch it.
  data.back() ^= 0x11;
  Bytes count = good;  // a count of 1,000 entries in a file of nine
  uint8_t thousand[4] = {0xE8, 0x03, 0, 0};
  // The count is stored scrambled, so the plain 1,000 (0x03E8, low byte first) has to be scrambled
  // before it is copied in. Its table alone would take 26,000 bytes of a 333-byte file.
  SmlScramble(thousand, 4);
  std::memcpy(count.data() + 64, thousand, 4);
  // Overwrites the data offset, at byte 4 of the last of the nine entries.
  Bytes outside = EditTable(good, 9, [](uint8_t* t) { StoreLeU32(t + 26 * 8 + 4, 0xFFFFFF00u); });
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    unsigned status;
  } cases[] = {
      {"good", good, true, 0},
      {"zero index", SmlFile(0), true, 0},
      {"one byte longer", longer, false, kStatusCorrupt},
      {"data changed", data, false, kStatusCorrupt},
      {"67 bytes", Bytes(good.begin(), good.begin() + 67), false, kStatusCorrupt},
      {"count beyond the length", count, false, kStatusCorrupt},
      {"data block outside the file", outside, false, kStatusCorrupt},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    SMLInxData out;
    unsigned status = 77;
    EXPECT_EQ(SMLGetInxData(path.c_str(), kInxRoleDownloaded, &out, &status), c.ok) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    // A failed read hands out no buffer, yet the release below runs for failures too and has to
    // accept the empty result.
    if (!c.ok) EXPECT_EQ(out.buffer.data(), nullptr) << c.what;
    SMLInxDataRelease(&out);
  }

  SMLInxData out;
  unsigned status = 0;
  test::WriteFileBytes(path, good);
  ASSERT_TRUE(SMLGetInxData(path.c_str(), 2, &out, &status));
  ASSERT_EQ(out.count, 9u);
  // The table and the data are views into the buffer and not copies: the table starts at byte 68
  // and the data at 68 + 234 = 302.
  EXPECT_EQ(out.entries.bytes(), out.buffer.data() + 68);
  EXPECT_EQ(out.data, out.buffer.data() + 68 + 9 * 26);
  uint32_t total = 0;
  for (uint32_t i = 0; i < 9; ++i) {
    const SmlEntryRef e = out.entries[i];
    // The offset counts from the entry's own start, not from the start of the file. Entry 0 lies
    // at byte 68 with its data at 302, so its offset is 234; entry 1 lies at 94 with its data at
    // 303, so its offset is 209. An entry's bytes copied elsewhere would therefore no longer lead
    // to its data.
    const uint8_t* d = e.bytes() + out.entries.At(i).dataOffset.get();
    EXPECT_EQ(d, out.data + total) << i;
    EXPECT_EQ(out.entries.Data(i), d) << i;
    EXPECT_EQ(Bytes(d, d + e.dataSize()), Bytes(i % 7 + 1, static_cast<uint8_t>(i))) << i;
    EXPECT_EQ(e.key(), 0x00040000 + i);
    total += e.dataSize();
  }
  // The blocks lie one after another in entry order without gaps, 31 bytes together.
  EXPECT_EQ(out.dataSize, total);

  // Writing the entries as the reader returned them gives the file again.
  std::wstring again = dir / L"sai00004.inx";
  std::vector<SmlEntryRef> p = Pointers(out);
  ASSERT_TRUE(SMLWriteEntries(again.c_str(), p.data(), 9, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(test::ReadFileBytes(again), good);
  // So does the silent saver, from what the silent loader returns.
  SMLInxData loaded;
  ASSERT_TRUE(SMLLoadInx(again.c_str(), &loaded, &status));
  std::vector<SmlEntryRef> q = Pointers(loaded);
  std::wstring saved = dir / L"saved.inx";
  status = 31;
  ASSERT_TRUE(SMLSaveEntries(saved.c_str(), q.data(), 9, &status));
  EXPECT_EQ(status, 31u);  // no status of its own
  EXPECT_EQ(test::ReadFileBytes(saved), good);
  SMLInxDataRelease(&loaded);
  // Released only now because p refers to this buffer until the entries have been written.
  SMLInxDataRelease(&out);

  EXPECT_FALSE(SMLGetInxData((dir / L"absent.inx").c_str(), 2, &out, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  EXPECT_FALSE(SMLGetInxData(nullptr, 2, &out, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
}

TEST(SMLWriteClientInx, ZeroIndexWritesAndProofs) {
  TempDir dir;
  std::wstring path = dir / L"esa00002.inx";
  unsigned status = 9;
  // The old file is longer than the 68 bytes of a zero index, so a tail left over from it would
  // show in the comparison.
  test::WriteFileBytes(path, Bytes(400, 0x33));  // overwritten in place
  ASSERT_TRUE(SMLCreateZeroClientInx(path.c_str(), &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(test::ReadFileBytes(path), SmlFile(0));
  EXPECT_EQ(test::ReadFileBytes(path).size(), 68u);

  Bytes file = SmlFile(4);
  SmlHeader header;
  std::memcpy(&header, file.data(), 64);
  const uint8_t* count = file.data() + 64;
  const uint8_t* table = file.data() + 68;
  const uint8_t* data = table + 4 * 26;
  // Four entries hold 1+2+3+4 = 10 data bytes in a file of 182. The count goes to the writer
  // twice, as the stored scrambled bytes and as the plain number 4.
  uint32_t dataSize = static_cast<uint32_t>(file.size() - 68 - 4 * 26);
  ASSERT_TRUE(SMLWriteClientInx(path.c_str(), &header, count, table, 4, data, dataSize, &status));
  EXPECT_EQ(test::ReadFileBytes(path), file);

  SmlHeader wrong = header;
  wrong.inx.checksum.set(header.inx.checksum.get() ^ 1);
  EXPECT_FALSE(SMLWriteClientInx(path.c_str(), &wrong, count, table, 4, data, dataSize, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  // The refused write leaves the earlier contents of the target in place.
  EXPECT_EQ(test::ReadFileBytes(path), file);
  EXPECT_FALSE(
      SMLWriteClientInx(path.c_str(), &header, count, nullptr, 4, data, dataSize, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  EXPECT_FALSE(
      SMLWriteClientInx(path.c_str(), &header, count, table, 4, nullptr, dataSize, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  // A null list is a missing argument only when the count is not zero; with a count of 0 it is
  // accepted below.
  EXPECT_FALSE(SMLWriteEntries(path.c_str(), nullptr, 2, &status));
  EXPECT_EQ(status, kStatusMissingArgument);

  // No entries at all: an empty index, which validates.
  ASSERT_TRUE(SMLWriteEntries(path.c_str(), nullptr, 0, &status));
  EXPECT_EQ(test::ReadFileBytes(path), SmlFile(0));

  // Entries whose data is all empty keep their table and prove.
  Bytes bare = pack::BuildSmlFile({{1, 0x10000, {}}, {2, 0x10001, {}}});
  SMLInxData in;
  test::WriteFileBytes(path, bare);
  ASSERT_TRUE(SMLGetInxData(path.c_str(), 0, &in, &status));
  std::vector<SmlEntryRef> p = Pointers(in);
  // Writes over the file the entries were read from, which works because they refer to the buffer
  // in memory.
  ASSERT_TRUE(SMLWriteEntries(path.c_str(), p.data(), 2, &status));
  EXPECT_EQ(test::ReadFileBytes(path), bare);
  SMLInxDataRelease(&in);

  // The validator: written checksum, then the blocks, then the length.
  uint32_t sum = header.inx.checksum.get();
  Bytes longer = file;
  longer.push_back(0);
  Bytes content = file;
  // Byte 70 lies before the first entry's offset and size fields, at 72 and 76, so the blocks can
  // still be walked and the mismatch appears at the checksum.
  content[70] ^= 0x01;  // inside the table: the checksum disagrees
  // Overwrites the first entry's data size, at byte 8 of the entry, with far more than the
  // 182-byte file holds. The read runs short before a checksum can be compared.
  Bytes dataSizes = EditTable(file, 4, [](uint8_t* t) { StoreLeU32(t + 8, 0x7FFFFFFF); });
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t written;
    // The return value and the flag answer separately. A differing checksum returns true with
    // valid false, while a wrong length or a short read returns false with valid true. The
    // "written differs" case uses the overlong file as well, and the written checksum still
    // decides it first.
    bool ok, valid;
    unsigned status;
  } cases[] = {
      {"good", file, sum, true, true, 0},
      {"written differs", longer, sum + 1, true, false, 0},
      {"length", longer, sum, false, true, kStatusCorrupt},
      {"content", content, sum, true, false, kStatusCorrupt},
      {"data beyond the file", dataSizes, sum, false, true, kStatusShortRead},
      {"short header", Bytes(file.begin(), file.begin() + 63), sum, false, true, kStatusShortRead},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    // Starts as the opposite of what is expected, so the validator has to set it in each case.
    bool valid = !c.valid;
    EXPECT_EQ(SMLIsClientInxValid(path.c_str(), 0, c.written, &valid, &status), c.ok) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }
}

TEST(SMLLoadInx, FailsWithoutAStatus) {
  TempDir dir;
  std::wstring path = dir / L"x.inx";
  Bytes good = SmlFile(3);
  Bytes longer = good;
  longer.push_back(0);
  Bytes data = good;
  data.back() ^= 2;
  for (const Bytes& b : {longer, data, Bytes(good.begin(), good.begin() + 67)}) {
    test::WriteFileBytes(path, b);
    SMLInxData out;
    unsigned status = 5;
    EXPECT_FALSE(SMLLoadInx(path.c_str(), &out, &status));
    // The loader clears the status even though it fails, so a caller has to go by the return
    // value.
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(out.buffer.data(), nullptr);
  }
  SMLInxData out;
  unsigned status = 5;
  EXPECT_FALSE(SMLLoadInx((dir / L"absent").c_str(), &out, &status));
  EXPECT_EQ(status, 0u);
  status = 5;
  EXPECT_FALSE(SMLSaveEntries((dir / L"no\\such\\x.inx").c_str(), nullptr, 0, &status));
  // Unlike the loader, the saver leaves the status untouched when it fails.
  EXPECT_EQ(status, 5u);
}

TEST(SMLxGetInxData, ReadsTheExclusionRecords) {
  TempDir dir;
  std::wstring path = dir / L"se044002.inx";
  test::WriteFileBytes(path, pack::BuildSmlxFile({pack::MakeSmlxRecord(9, 0x00030001),
                                                  pack::MakeSmlxRecord(4, 0x00010002)}));
  InxData<SmlxRecord> data;
  unsigned status = 1;
  ASSERT_TRUE(SMLxGetInxData(path.c_str(), kInxRoleDownloaded, 5, &data, &status));
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(data.recordCount(), 2u);
  const auto* r = data.records.data();
  // Records come back in file order: id 9 stays ahead of id 4, and no sorting is done here.
  EXPECT_EQ(r[0].id.get(), 9u);
  EXPECT_EQ(r[1].key.get(), 0x00010002u);
  InxDataRelease(&data);
  test::WriteFileBytes(path, pack::BuildSmlxFile({}));
  ASSERT_TRUE(SMLxGetInxData(path.c_str(), 2, 4, &data, &status));
  EXPECT_EQ(data.recordCount(), 0u);
  // An empty SMLx file is the 64-byte header alone, without the 4-byte count that makes an empty
  // SML file 68 bytes.
  EXPECT_EQ(test::ReadFileBytes(path).size(), 64u);
  EXPECT_FALSE(SMLxGetInxData((dir / L"absent").c_str(), 2, 6, &data, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
}

using SmlReports = test::Reporting;

TEST_F(SmlReports, EveryFindingHasItsMessagesAndSiteCode) {
  std::wstring path = dir / L"sf044002.inx";
  Bytes good = SmlFile(3);
  uint32_t sum = pack::GetU32(good, 56);
  const uint32_t length = static_cast<uint32_t>(good.size());
  // The table takes 3 * 26 = 78 bytes, which leaves 1+2+3 = 6 data bytes in a file of 152.
  const uint32_t total = length - 68 - 78;
  Bytes longer = good;
  longer.push_back(0);
  Bytes magic = good;
  // The checksum does not cover the magic, so the finding for this file shows the same value as
  // stored and as calculated.
  magic[1] = 'X';
  const std::wstring name = L"File name : " + path;
  SMLInxData out;
  unsigned status = 0;

  // Too short for the header or the count: no message and no report.
  test::WriteFileBytes(path, Bytes(good.begin(), good.begin() + 67));
  EXPECT_FALSE(SMLGetInxData(path.c_str(), 2, &out, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Reports().empty());

  test::WriteFileBytes(path, longer);
  EXPECT_FALSE(SMLGetInxData(path.c_str(), 2, &out, &status));
  EXPECT_EQ(Messages(), (std::vector<std::wstring>{
                            L"SMLGetInxData File is corrupt", L"SMLGetInxData " + name,
                            L"SMLGetInxData [ActualRecordsize : " + std::to_wstring(length + 1) +
                                L"] [ExpectedRecordsize : " + std::to_wstring(total) + L"]"}));
  ExpectDebugLogHasTheSame();
  // The second number is the role passed to the reader: 2 here, and 0 in the next finding.
  EXPECT_EQ(Reports(), std::vector<std::string>{CorruptLine(179, 2)});

  // Both captures accumulate and are compared whole, so they are emptied before the next finding.
  ResetReports();
  ClearMessages();
  test::WriteFileBytes(path, magic);
  EXPECT_FALSE(SMLGetInxData(path.c_str(), 0, &out, &status));
  const std::wstring sumLine =
      L"[FileChecksum : " + Hex(sum) + L"] [CalculatedChecksum : " + Hex(sum) + L"]";
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{L"SMLGetInxData File is corrupt", L"SMLGetInxData " + name,
                                       L"SMLGetInxData " + sumLine}));
  EXPECT_EQ(Reports(), std::vector<std::string>{CorruptLine(178, 0)});

  struct Case {
    Bytes bytes;
    uint32_t written;
    uint32_t site;
    std::wstring line;
  } cases[] = {
      {good, 0x99, 182, L"[WrittenChecksum : 00000099] [FileChecksum : " + Hex(sum) + L"]"},
      // Only the first of the two sites reaches the report channel.
      {longer, sum, 179,
       L"[ActualRecordCount : 3] [ExpectedRecordCount : " + std::to_wstring(length) + L"]"},
      {magic, sum, 178, sumLine},
  };
  for (const Case& c : cases)
    ExpectValidatorFinding(SMLIsClientInxValid, L"SMLIsClientInxValid", path, c.bytes, c.written,
                           c.site, c.line);

  // The writers name their validator.
  ResetReports();
  ClearMessages();
  SmlHeader header;
  std::memcpy(&header, good.data(), 64);
  // Puts a wrong checksum in the header over unchanged data. The validator logs its three lines
  // first, and the writer then adds two of its own.
  header.inx.checksum.set(sum + 1);
  EXPECT_FALSE(SMLWriteClientInx(path.c_str(), &header, good.data() + 64, good.data() + 68, 3,
                                 good.data() + 68 + 78, total, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{
                L"SMLIsClientInxValid File is corrupt", L"SMLIsClientInxValid " + name,
                L"SMLIsClientInxValid [FileChecksum : " + Hex(sum + 1) +
                    L"] [CalculatedChecksum : " + Hex(sum) + L"]",
                L"SMLWriteClientInx File is invalid (corrupt)", L"SMLWriteClientInx " + name}));

  // The silent loader neither logs nor reports; a good write records its
  // fingerprint.
  ResetReports();
  ClearMessages();
  test::WriteFileBytes(path, magic);
  EXPECT_FALSE(SMLLoadInx(path.c_str(), &out, &status));
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(Reports().empty());
  ASSERT_TRUE(SMLCreateZeroClientInx(path.c_str(), &status));
  EXPECT_TRUE(Messages().empty());
  std::string ini = test::Narrow(logs + L"\\updt.ini");
  // The default of -1 tells a missing record from a stored one; 68 is the length of the zero index
  // just written.
  EXPECT_EQ(GetPrivateProfileIntA("sf044002.inx", "vorqlen", -1, ini.c_str()), 68);

  // SMLx: its own magic and sites.
  ResetReports();
  ClearMessages();
  Bytes smlx = pack::BuildSmlxFile({pack::MakeSmlxRecord(1, 2)});
  Bytes apee = smlx;
  // Replaces the magic alone, so the checksum still agrees and the magic is what fails.
  std::memcpy(apee.data(), "APEE", 4);
  InxData<SmlxRecord> data;
  test::WriteFileBytes(path, apee);
  EXPECT_FALSE(SMLxGetInxData(path.c_str(), 2, 5, &data, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  uint32_t xsum = pack::GetU32(smlx, 56);
  EXPECT_EQ(Messages(),
            (std::vector<std::wstring>{L"SMLxGetInxData File is corrupt", L"SMLxGetInxData " + name,
                                       L"SMLxGetInxData [FileChecksum : " + Hex(xsum) +
                                           L"] [CalculatedChecksum : " + Hex(xsum) + L"]"}));
  EXPECT_EQ(Reports(), std::vector<std::string>{CorruptLine(172, 2)});
  ResetReports();
  // This copy kept its own magic, so the extra byte is its one fault and the site changes from 172
  // to 173.
  smlx.push_back(0);
  test::WriteFileBytes(path, smlx);
  EXPECT_FALSE(SMLxGetInxData(path.c_str(), 2, 5, &data, &status));
  EXPECT_EQ(Reports(), std::vector<std::string>{CorruptLine(173, 2)});
}

}  // namespace
}  // namespace vorq
