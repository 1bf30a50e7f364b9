/*
 * Runs the Gn and Gen index readers, validator and writers against real files in a temporary
 * folder, comparing return values, status codes and file bytes. Expected files come from the
 * `pack` builders, and damaged ones are copies with a byte or a length changed. A Gn file is a
 * 60-byte header with its checksum at offset 56, a count block up to offset 76, then 40-byte
 * records; a Gen file has a 12-byte count block and records of varying length. Records lie
 * scrambled on disk, so the tests keep plain and stored forms apart.
 */
#include "inx/gn_index.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/status.h"
#include "inx_pack.h"
#include "platform/file.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

// Builds a whole file from keys alone. The third argument follows from the key, so a test can
// rebuild any record: key 9 gives 27. No keys give a file of just the 76 bytes before the records.
Bytes GnFile(std::vector<uint32_t> keys) {
  std::vector<GnRecord> recs;
  for (uint32_t k : keys) recs.push_back(pack::MakeGnRecord(k, 1, static_cast<uint16_t>(k * 3)));
  return pack::BuildGnFile(recs);
}

TEST(GnGetInxData, ReadsRecordsOrFailsWithItsStatus) {
  TempDir dir;
  Bytes good = GnFile({5, 9, 12});
  Bytes longer = good;
  longer.push_back(0);
  Bytes shorter(good.begin(), good.end() - 1);
  Bytes magic = good;
  magic[3] = 'Y';
  Bytes payload = good;
  // Byte 10 of the first record changes while the header keeps its old checksum, so only summing
  // the records can reveal it.
  payload[76 + 10] ^= 0x80;
  Bytes plainWord = good;
  // Bytes 38 and 39 of a record are exempt from the checksum, so this change must still read as
  // good.
  plainWord[76 + 38] ^= 0xFF;
  Bytes ownerTail = good;
  ownerTail[6 + 40] = 'q';
  // 76 + 40 * 536870915 is 76 + 120 modulo 2^32: only a 64-bit length
  // check sees that three records cannot hold this count.
  Bytes wrapped = good;
  pack::SetU32(wrapped, 60, 536870915u);
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    unsigned status;
  } cases[] = {
      {"good", good, true, 0},
      {"one byte longer", longer, false, kStatusCorrupt},
      {"one byte shorter", shorter, false, kStatusCorrupt},
      {"wrong magic", magic, false, kStatusCorrupt},
      {"payload changed", payload, false, kStatusCorrupt},
      {"plain word changed", plainWord, true, 0},
      {"owner tail", ownerTail, true, 0},
      {"count wrapping 32 bits", wrapped, false, kStatusCorrupt},
      {"short header", Bytes(good.begin(), good.begin() + 59), false, kStatusShortRead},
      {"short count block", Bytes(good.begin(), good.begin() + 75), false, kStatusShortRead},
  };
  // Each case rewrites the same path. `status` starts at a value that no case expects, so a reader
  // that leaves it unset on success fails too.
  for (const Case& c : cases) {
    std::wstring path = dir / L"gn000101.inx";
    test::WriteFileBytes(path, c.bytes);
    InxData<GnRecord> data;
    unsigned status = 77;
    EXPECT_EQ(GnGetInxData(path.c_str(), kInxRoleDownloaded, &data, &status), c.ok) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    if (c.ok) {
      ASSERT_EQ(data.recordCount(), 3u) << c.what;
      const auto* r = data.records.data();
      EXPECT_EQ(r[0].key.get(), 5u);
      EXPECT_EQ(r[2].key.get(), 12u);
      GnRecord expect = pack::MakeGnRecord(9, 1, 27);
      // Comparing with a plain record proves that the reader has unscrambled the data. The length
      // 38 leaves out the two exempt bytes at the record's end.
      EXPECT_EQ(std::memcmp(&r[1], &expect, 38), 0);
    } else {
      EXPECT_EQ(data.records.data(), nullptr) << c.what;
    }
    // Runs after failed reads as well, so releasing an `InxData` whose record pointer is null has
    // to work.
    InxDataRelease(&data);
  }
  InxData<GnRecord> data;
  unsigned status = 0;
  EXPECT_FALSE(GnGetInxData((dir / L"absent.inx").c_str(), 2, &data, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  EXPECT_FALSE(GnGetInxData(nullptr, 2, &data, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  EXPECT_FALSE(GnGetInxData(L"x", 2, nullptr, &status));
  EXPECT_EQ(status, kStatusMissingArgument);

  // An empty index reads as no records; 4,097 records take two blocks.
  std::wstring path = dir / L"genmlwnm.inx";
  test::WriteFileBytes(path, GnFile({}));
  ASSERT_TRUE(GnGetInxData(path.c_str(), 1, &data, &status));
  EXPECT_EQ(data.recordCount(), 0u);
  EXPECT_EQ(data.records.data(), nullptr);
  std::vector<uint32_t> keys(4097);
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = i * 2 + 1;
  test::WriteFileBytes(path, GnFile(keys));
  // `data` is reused without a release because the empty read before it left no records to free.
  ASSERT_TRUE(GnGetInxData(path.c_str(), 1, &data, &status));
  ASSERT_EQ(data.recordCount(), 4097u);
  // Index 4096 is the single record of the second block, with key 4096 * 2 + 1 = 8193.
  EXPECT_EQ(data.records.data()[4096].key.get(), 8193u);
  InxDataRelease(&data);
}

// The return value tells whether the file could be examined, `valid` whether it passed. A wrong
// checksum is therefore true with `valid` false and status 0, while a wrong length or short header
// is false with `valid` left true and the reason in the status.
TEST(GnIsInxValid, WrittenChecksumFirstThenLengthThenContent) {
  TempDir dir;
  std::wstring path = dir / L"genmlwnm.inx";
  Bytes good = GnFile({1, 2});
  uint32_t stored = pack::GetU32(good, 56);
  Bytes longer = good;
  longer.push_back(1);
  Bytes payload = good;
  // The header still holds the checksum the caller passes, so the first comparison succeeds and
  // the calculated sum has to find the damage.
  payload[76 + 7] ^= 1;
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t written;
    bool ok, valid;
    unsigned status;
  } cases[] = {
      {"good", good, stored, true, true, 0},
      {"written checksum differs", good, stored + 1, true, false, 0},
      // The written checksum is compared before the length is looked at.
      {"written differs, length wrong", longer, stored + 1, true, false, 0},
      {"length wrong", longer, stored, false, true, kStatusCorrupt},
      {"content wrong", payload, stored, true, false, 0},
      {"short header", Bytes(good.begin(), good.begin() + 30), stored, false, true,
       kStatusShortRead},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    // Starts as the opposite of the expected answer, so the validator must set it in every case,
    // also when it returns false.
    bool valid = !c.valid;
    unsigned status = 55;
    EXPECT_EQ(GnIsInxValid(path.c_str(), 0, c.written, &valid, &status), c.ok) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }
}

// What a caller hands to GnWriteInx: the records scrambled, the header with
// their checksum, the count block; and the file that must result.
struct WriterInput {
  explicit WriterInput(std::vector<GnRecord> plain)
      : records(std::move(plain)), file(pack::BuildGnFile(records)) {
    // Scrambles the records in place and returns their checksum. `file` must already be built by
    // then, since it is made from the plain records.
    sum = InxEncodeRecords(reinterpret_cast<uint8_t*>(records.data()), records.size(),
                           sizeof(GnRecord), kGnFamily.exempt);
    header = InxMakeHeader(kGnFamily, sum);
    std::memcpy(&block, file.data() + 60, sizeof block);
  }
  // Must stay declared before `file`: members are initialised in declaration order, and `file` is
  // built from this one.
  std::vector<GnRecord> records;
  Bytes file;
  uint32_t sum;
  InxHeader header;
  GnCountBlock block;
};

TEST(GnWriteInx, WritesProvesAndFailsOnAWrongChecksum) {
  TempDir dir;
  std::wstring path = dir / L"genmlwnm.inx";
  unsigned status = 9;
  // Longer than the 76 bytes of an empty index, so any tail left of the old content would show in
  // the comparison.
  test::WriteFileBytes(path, Bytes(500, 0xEE));  // overwritten in place
  ASSERT_TRUE(GnCreateZeroInx(path.c_str(), &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(test::ReadFileBytes(path), GnFile({}));

  WriterInput in({pack::MakeGnRecord(3, 4, 5), pack::MakeGnRecord(8, 4, 6)});
  std::vector<GnRecord>& recs = in.records;
  const Bytes& expect = in.file;
  uint32_t sum = in.sum;
  InxHeader& header = in.header;
  GnCountBlock& block = in.block;
  ASSERT_TRUE(GnWriteInx(path.c_str(), &header, &block, recs.data(), &status));
  EXPECT_EQ(test::ReadFileBytes(path), expect);

  // Without records only the header and the count block are written, and
  // the file then fails its proof on its length: the final name keeps the
  // file finished before, and the unproven one is gone.
  ASSERT_FALSE(GnWriteInx(path.c_str(), &header, &block, nullptr, &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_EQ(test::ReadFileBytes(path), expect);
  EXPECT_FALSE(test::Exists(path + L".vqtmp"));

  // Records and count block are right and only the header's checksum is one too high; the finished
  // file must again survive.
  InxHeader wrong = InxMakeHeader(kGnFamily, sum + 1);
  EXPECT_FALSE(GnWriteInx(path.c_str(), &wrong, &block, recs.data(), &status));
  EXPECT_EQ(status, kStatusCorrupt);
  EXPECT_EQ(test::ReadFileBytes(path), expect);

  // 8,200 records move in three blocks of at most 4,096, both in the write
  // and in each proof, which reuses one block buffer.
  std::vector<GnRecord> plain;
  // The blocks hold 4,096, 4,096 and 8 records, so the last one is only partly filled.
  for (uint32_t k = 1; k <= 8200; ++k) plain.push_back(pack::MakeGnRecord(k * 5, 7, 1));
  WriterInput many(plain);
  ASSERT_TRUE(GnWriteInx(path.c_str(), &many.header, &many.block, many.records.data(), &status));
  EXPECT_EQ(test::ReadFileBytes(path), many.file);
  // A record of the last block changed: the proof's sum over the blocks sees it.
  Bytes lastBlock = many.file;
  // Record 8199, counted from zero, is the last of the 8 in the third block.
  lastBlock[76 + 40 * 8199 + 3] ^= 0x10;
  test::WriteFileBytes(path, lastBlock);
  bool valid = true;
  // The checksum passed equals the header's and the length fits, so the call succeeds and the
  // verdict rests on the sum of the records.
  EXPECT_TRUE(GnIsInxValid(path.c_str(), 0, many.sum, &valid, &status));
  EXPECT_FALSE(valid);
  EXPECT_EQ(status, 0u);

  EXPECT_FALSE(
      GnWriteInx((dir / L"no\\such\\folder.inx").c_str(), &header, &block, recs.data(), &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
  EXPECT_FALSE(GnWriteInx(path.c_str(), nullptr, &block, nullptr, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  EXPECT_FALSE(GnCreateZeroInx(nullptr, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
}

// A writer guards its file from before the first proof until the move, and
// so runs the validator once: while the guard is open the validator reads
// the file, and no one can write, truncate or delete it.
TEST(GnWriteInx, TheGuardBetweenTheProofsKeepsWritersOut) {
  TempDir dir;
  std::wstring path = dir / L"genmlwnm.inx.vqtmp";
  test::WriteFileBytes(path, GnFile({4, 7}));
  {
    // Scoped so that the guard closes before the file is read back and removed below.
    platform::File guard;
    ASSERT_TRUE(guard.Open(path.c_str(), platform::FileAccess::kRead,
                           platform::FileCreate::kOpenExisting, platform::FileShare::kGuard));
    bool valid = false;
    unsigned status = 9;
    // The validator opens the file by its path while the guard is open, so the guard's sharing has
    // to admit further readers.
    EXPECT_TRUE(GnIsInxValid(path.c_str(), 0, pack::GetU32(GnFile({4, 7}), 56), &valid, &status));
    EXPECT_TRUE(valid);
    platform::File writer;
    EXPECT_FALSE(writer.Open(path.c_str(), platform::FileAccess::kReadWrite,
                             platform::FileCreate::kOpenExisting));
    EXPECT_FALSE(writer.Open(path.c_str(), platform::FileAccess::kWrite,
                             platform::FileCreate::kCreateAlways));
    EXPECT_FALSE(platform::RemoveFile(path.c_str()));
    // The move is refused too, so a writer has to close its guard before it can give the file its
    // final name.
    EXPECT_FALSE(platform::ReplaceWith(path.c_str(), (dir / L"genmlwnm.inx").c_str()));
  }
  EXPECT_EQ(test::ReadFileBytes(path), GnFile({4, 7}));
  // Succeeds once the guard is closed, which shows that the guard caused the refusals above.
  EXPECT_TRUE(platform::RemoveFile(path.c_str()));
}

TEST(GenLoadInx, LoadsWhatGenSaveInxWrites) {
  TempDir dir;
  std::wstring path = dir / L"gen.inx";
  std::vector<Bytes> recs = {pack::MakeGenRecord(2, 41, 1), pack::MakeGenRecord(7, 300, 2),
                             pack::MakeGenRecord(9, 1500, 3)};
  Bytes file = pack::BuildGenFile(recs);
  test::WriteFileBytes(path, file);
  uint8_t* area = nullptr;
  uint8_t** starts = nullptr;
  uint32_t length = 0, count = 0;
  unsigned status = 1;
  ASSERT_TRUE(GenLoadInx(path.c_str(), &area, &starts, &length, &count, &status));
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(count, 3u);
  ASSERT_EQ(length, 41u + 300 + 1500);
  // The starts point into `area` at the running sum of the lengths: 0, 41 and 341. They are valid
  // only as long as `area` is.
  EXPECT_EQ(starts[1], area + 41);
  EXPECT_EQ(Bytes(starts[2], starts[2] + 1500), recs[2]);

  // Saving the stored area again gives the same file.
  Bytes stored(file.begin() + 72, file.end());
  InxHeader header;
  GenCountBlock block;
  std::memcpy(&header, file.data(), 60);
  std::memcpy(&block, file.data() + 60, 12);
  std::wstring copy = dir / L"copy.inx";
  ASSERT_TRUE(GenSaveInx(copy.c_str(), &header, &block, stored.data(),
                         static_cast<uint32_t>(stored.size()), &status));
  EXPECT_EQ(test::ReadFileBytes(copy), file);
  // The caller owns two blocks, the area and the array of starts; the single starts are not freed.
  std::free(area);
  std::free(starts);

  Bytes empty = pack::BuildGenFile({});
  ASSERT_EQ(empty.size(), 72u);
  Bytes emptyPlus = empty;
  emptyPlus.push_back(0);
  Bytes pastEnd = file;  // the last record's length one byte past the end
  // The third record begins at 72 + 341 and has its length at offset 2. 1500 is 0x05DC and 1501 is
  // 0x05DD, so changing the low byte is enough; it is scrambled to be read back as meant.
  pastEnd[72 + 341 + 2] = InxScrambleByte(static_cast<uint8_t>((1501) & 0xFF));
  Bytes notGr = file;
  notGr[72 + 41] = InxScrambleByte('X');
  Bytes badSum = file;
  badSum[72 + 50] ^= 4;
  Bytes exemptChanged = file;  // bytes 39 and 40 are not summed
  exemptChanged[72 + 39] ^= 4;
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    unsigned status;
    uint32_t count;
  } cases[] = {
      {"empty", empty, true, 0, 0},
      {"empty plus a byte", emptyPlus, false, kStatusCorrupt, 0},
      {"past the end", pastEnd, false, kStatusCorrupt, 0},
      {"not GR", notGr, false, kStatusCorrupt, 0},
      {"checksum", badSum, false, kStatusCorrupt, 0},
      {"exempt bytes", exemptChanged, true, 0, 3},
      {"short", Bytes(file.begin(), file.begin() + 70), false, kStatusShortRead, 0},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(path, c.bytes);
    // Cleared because the last round freed both; a failed load must leave `area` null, and freeing
    // null does nothing.
    area = nullptr;
    starts = nullptr;
    EXPECT_EQ(GenLoadInx(path.c_str(), &area, &starts, &length, &count, &status), c.ok) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    // `count` is not reset between rounds. The short file follows a case that left 3, so a failed
    // load has to set it to 0 itself.
    EXPECT_EQ(count, c.count) << c.what;
    if (!c.ok) EXPECT_EQ(area, nullptr) << c.what;
    std::free(area);
    std::free(starts);
  }
  EXPECT_FALSE(GenLoadInx((dir / L"absent").c_str(), &area, &starts, &length, &count, &status));
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
}

}  // namespace
}  // namespace vorq
