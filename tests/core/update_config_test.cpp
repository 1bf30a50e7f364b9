/*
 * Checks the decoding of the update configuration and the small decisions that guard an update:
 * host marker, scan version, version windows and edition name. Valid inputs come from the pack
 * builders and are then damaged one property at a time, so each case reaches the finding it names.
 * A configuration is a 12-byte header with magic, check value and record count, followed by
 * 540-byte records whose bytes are stored rotated. The check value covers the stored bytes after
 * the header, so a test that alters a record and still wants it accepted must recompute it.
 */
#include "update/update_config.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/crc.h"
#include "safeguard_files.h"

namespace vorq {
namespace {

using pack::Bytes;

TEST(UpdateConfig, RecordsAreRotatedLeftByThreeAndCheckedByTheCrcRegister) {
  const Bytes file = pack::BuildUpdateConfig({kUpdateIdNewUpdater});
  ASSERT_EQ(file.size(), 12u + 540u);
  EXPECT_EQ(std::memcmp(file.data(), "UPCN", 4), 0);
  EXPECT_EQ(pack::GetU32(file, 8), 1u);
  // 1229 = 0x000004CD: 0xCD rotated left by 3 is 0x6E, 0x04 is 0x20.
  EXPECT_EQ(file[12], 0x6E);
  EXPECT_EQ(file[13], 0x20);
  EXPECT_EQ(file[14], 0x00);
  // The stored check value is the complement of the published CRC-32.
  uint32_t crc = 0;
  // Crc32Compute leaves out the final inversion of the published CRC-32, and the file stores that
  // register as it is. The sum runs over the rotated bytes, not the plain ones.
  Crc32Compute(Crc32(), file.data() + 12, 540, &crc);
  EXPECT_EQ(pack::GetU32(file, 4), crc);
}

// These helpers take the file by value, so the shared base file stays intact, and they leave the
// other header fields alone. The count lies outside the checked bytes, so changing it does not
// disturb the check value.
Bytes WithCount(Bytes file, uint32_t count) {
  pack::SetU32(file, 8, count);
  return file;
}
Bytes Grown(Bytes file) {
  file.push_back(0);
  return file;
}
Bytes Shrunk(Bytes file) {
  file.pop_back();
  return file;
}
Bytes WithCheck(Bytes file, uint32_t check) {
  pack::SetU32(file, 4, check);
  return file;
}
Bytes WithByte(Bytes file, size_t offset, uint8_t value) {
  file[offset] = value;
  return file;
}

// The cases also fix the order of the checks: a count of 0 is reported before the length that no
// longer matches it, and a wrong length before the check value that an extra byte would also
// upset.
TEST(UpdateConfig, DecodeFindingsAndTheListedId) {
  const Bytes three = pack::BuildUpdateConfig({7, 1229, 9});
  const Bytes without = pack::BuildUpdateConfig({7, 8, 9});
  // 256 records is the largest count accepted here, and 257 is refused. Putting the wanted ID last
  // proves that the search reaches the final record.
  const std::vector<uint32_t> many(256, 5);
  std::vector<uint32_t> manyWithLast = many;
  manyWithLast.back() = 1229;
  // A record whose stored (not plain) ID reads 1229 does not list it.
  Bytes storedOnly = pack::BuildUpdateConfig({0});
  // Undoing the rotation turns the stored bytes CD 04 into B9 80, so the plain ID is 0x80B9 and
  // not 1229. The check value is renewed below so that the file still decodes and only the ID
  // comparison decides.
  pack::SetU32(storedOnly, 12, 1229);
  uint32_t crc = 0;
  Crc32Compute(Crc32(), storedOnly.data() + 12, 540, &crc);
  pack::SetU32(storedOnly, 4, crc);

  struct Case {
    const char* name;
    Bytes file;
    UpdateConfigFinding finding;
    bool lists;
  } cases[] = {
      {"listed in the middle", three, UpdateConfigFinding::kOk, true},
      {"not listed", without, UpdateConfigFinding::kOk, false},
      {"256 records, last listed", pack::BuildUpdateConfig(manyWithLast), UpdateConfigFinding::kOk,
       true},
      {"stored bytes only", storedOnly, UpdateConfigFinding::kOk, false},
      {"count 0", pack::BuildUpdateConfig({}), UpdateConfigFinding::kBadCount, false},
      {"count 0 with records", WithCount(three, 0), UpdateConfigFinding::kBadCount, false},
      {"count 257", pack::BuildUpdateConfig(std::vector<uint32_t>(257, 1229)),
       UpdateConfigFinding::kBadCount, false},
      {"one byte too many", Grown(three), UpdateConfigFinding::kBadLength, false},
      {"one byte short", Shrunk(three), UpdateConfigFinding::kBadLength, false},
      {"count larger than the records", WithCount(three, 4), UpdateConfigFinding::kBadLength,
       false},
      {"header of 11 bytes", Bytes(three.begin(), three.begin() + 11),
       UpdateConfigFinding::kShortHeader, false},
      {"empty", Bytes{}, UpdateConfigFinding::kShortHeader, false},
      {"magic", WithByte(three, 3, 'M'), UpdateConfigFinding::kBadMagic, false},
      {"published CRC-32 stored", WithCheck(three, ~pack::GetU32(three, 4)),
       UpdateConfigFinding::kBadCheckValue, false},
      {"record byte changed", WithByte(three, 12 + 600, three[612] ^ 1),
       UpdateConfigFinding::kBadCheckValue, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from true shows that the decoder clears the flag itself, on each failure as well as
    // when the ID is not listed.
    bool lists = true;
    EXPECT_EQ(
        DecodeUpdateConfig(ByteView(c.file.data(), c.file.size()), kUpdateIdNewUpdater, &lists),
        c.finding);
    EXPECT_EQ(lists, c.lists);
  }
}

TEST(HostMarker, ComparesTheFirstBytesReadAtItsPlace) {
  uint8_t buffer[kHostMarkerReadSize] = {};
  std::memcpy(buffer, "VORQHOSTBUILD1", 14);
  const auto first = [&](size_t n) { return ByteView(buffer, n); };
  const ByteView all = first(sizeof buffer);
  // Reading nothing counts as a mismatch, whereas 1 to 13 of the 14 bytes count as a short read.
  EXPECT_EQ(CompareHostMarker(kHostMarkerExpected, first(0)), HostMarkerFinding::kMismatch);
  EXPECT_EQ(CompareHostMarker(kHostMarkerExpected, first(1)), HostMarkerFinding::kShortRead);
  EXPECT_EQ(CompareHostMarker(kHostMarkerExpected, first(13)), HostMarkerFinding::kShortRead);
  EXPECT_EQ(CompareHostMarker(kHostMarkerExpected, first(14)), HostMarkerFinding::kMatch);
  EXPECT_EQ(CompareHostMarker(kHostMarkerExpected, all), HostMarkerFinding::kMatch);
  // The buffer holds the other marker, yet 19 of 20 bytes give a short read: the length is judged
  // before the content.
  EXPECT_EQ(CompareHostMarker(kHostMarkerMarked, first(19)), HostMarkerFinding::kShortRead);
  EXPECT_EQ(CompareHostMarker(kHostMarkerMarked, all), HostMarkerFinding::kMismatch);
  // Index 13 is the last of the 14 compared bytes, so a comparison that stopped one byte early
  // would still match.
  buffer[13] = '2';
  EXPECT_EQ(CompareHostMarker(kHostMarkerExpected, all), HostMarkerFinding::kMismatch);

  std::memcpy(buffer, "VORQHOST-MARKEDBUILD", 20);
  EXPECT_EQ(CompareHostMarker(kHostMarkerMarked, first(20)), HostMarkerFinding::kMatch);
  // The image ends right after the marker, so the tail from its offset is exactly the 20 bytes
  // needed.
  const Bytes exe = pack::BuildHostExecutable(kHostMarkerMarked.offset + 20, &kHostMarkerMarked);
  ByteView place;
  ASSERT_TRUE(ByteView(exe.data(), exe.size()).Tail(kHostMarkerMarked.offset, &place));
  EXPECT_EQ(CompareHostMarker(kHostMarkerMarked, place), HostMarkerFinding::kMatch);
}

// Only the first version number varies: 11, 12 and 13 give modes 1, 2 and 3. Everything else, a
// negative value or a null record included, gives 0.
TEST(Safeguards, ScanVersionModes) {
  const struct {
    int16_t first;
    int mode;
  } cases[] = {{11, 1}, {12, 2}, {13, 3}, {10, 0}, {14, 0}, {0, 0}, {-11, 0}};
  for (const auto& c : cases) {
    const Bytes bytes = pack::BuildScanVersion(c.first, 7);
    ScanVersionRecord record;
    ASSERT_EQ(bytes.size(), sizeof record);
    std::memcpy(&record, bytes.data(), sizeof record);
    EXPECT_EQ(ScanVersionMode(&record), c.mode) << c.first;
  }
  EXPECT_EQ(ScanVersionMode(nullptr), 0);
}

// The record is the first 20 bytes, each field little-endian; fewer bytes
// read nothing and leave the record zeroed.
TEST(Safeguards, ScanVersionIsTheFirstTwentyBytes) {
  Bytes bytes = pack::BuildScanVersion(-11, 0x0403, {2026, 3, 1, 9, 14, 5, 7, 0x1413});
  ASSERT_EQ(bytes.size(), kScanVersionLength);
  ScanVersionRecord record;
  for (size_t cut : {size_t{0}, size_t{1}, size_t{19}}) {
    // Filling the record with 0xEE first makes the zeros after a failed decode provably the
    // decoder's own work.
    std::memset(&record, 0xEE, sizeof record);
    EXPECT_FALSE(DecodeScanVersion(ByteView(bytes.data(), cut), &record)) << cut;
    EXPECT_EQ(record.version1, 0) << cut;
    EXPECT_EQ(record.milliseconds, 0) << cut;
  }
  // Eight extra bytes after the record must be ignored, so a longer file still decodes.
  bytes.resize(28, 0x77);
  ASSERT_TRUE(DecodeScanVersion(ByteView(bytes.data(), bytes.size()), &record));
  EXPECT_EQ(record.version1, -11);
  EXPECT_EQ(record.version2, 0x0403);
  EXPECT_EQ(record.year, 2026);
  EXPECT_EQ(record.day, 9);
  EXPECT_EQ(record.milliseconds, 0x1413);
  EXPECT_EQ(ScanVersionMode(&record), 0);
}

// The host rule covers 81.1 up to and including 83.14, and a reset is needed below 244.11. Major
// decides first: 243 with the largest minor is still older than 244.11, and 82 is covered whatever
// its minor.
TEST(Safeguards, VersionWindows) {
  const struct {
    uint32_t major, minor;
    bool hostRule, reset;
  } cases[] = {
      {1, 0, false, true},
      {80, 999, false, true},
      {81, 0, false, true},
      {81, 1, true, true},
      {82, 0, true, true},
      {82, 0xFFFFFFFF, true, true},
      {83, 14, true, true},
      {83, 15, false, true},
      {84, 0, false, true},
      {244, 10, false, true},
      {244, 11, false, false},
      {245, 0, false, false},
      {243, 0xFFFFFFFF, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    EXPECT_EQ(HostRuleCoversVersion(c.major, c.minor), c.hostRule);
    EXPECT_EQ(ReportsNeedReset(c.major, c.minor), c.reset);
  }
}

// The whole name must match, so a missing letter or a trailing space is enough to refuse it.
TEST(Safeguards, PrimaryEditionIgnoresCaseOnly) {
  EXPECT_TRUE(IsPrimaryEdition("Selvoranthix"));
  EXPECT_TRUE(IsPrimaryEdition("SELVORANTHIX"));
  EXPECT_TRUE(IsPrimaryEdition("selvoranthix"));
  EXPECT_FALSE(IsPrimaryEdition("Selvoranthi"));
  EXPECT_FALSE(IsPrimaryEdition("Selvoranthix "));
  EXPECT_FALSE(IsPrimaryEdition(""));
  EXPECT_FALSE(IsPrimaryEdition(nullptr));
}

}  // namespace
}  // namespace vorq
