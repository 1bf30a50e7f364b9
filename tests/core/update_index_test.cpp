/*
 * Builds update index files in memory and checks how they are decoded, summed and compared by
 * version. A file holds a header, 16-byte entries, a 32-byte version block starting at 28 + 16 *
 * N, and the body. The block's first field is a checksum of what follows it, of which only the
 * last block of up to 1024 bytes counts. Decoding gives a view, from which the info with its
 * terminated text is made.
 */
#include "catalogue/update_index.h"

#include <gtest/gtest.h>

#include <cstring>

#include "update_index_pack.h"

namespace vorq {
namespace {

using pack::Bytes;

// The published CRC-32, bit by bit.
uint32_t Crc32Bitwise(const uint8_t* p, size_t n) {
  // An independent calculation without a table, so that an error in the library's own CRC code
  // cannot hide in the expected values.
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    r ^= p[i];
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  }
  return ~r;
}

TEST(TailBlockCrc32, OnlyTheLastBlockCounts) {
  const char* check = "123456789";
  // 0xCBF43926 is the standard check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(TailBlockCrc32(ByteView(check, 9)), 0xCBF43926u);
  EXPECT_EQ(TailBlockCrc32(ByteView()), 0u);
  Bytes region(2100);
  for (size_t i = 0; i < region.size(); ++i) region[i] = static_cast<uint8_t>(i * 31 + 7);
  struct Case {
    size_t length, tail;
  } cases[] = {{1500, 476}, {1024, 1024}, {1025, 1}, {2048, 1024}, {2049, 1}, {1, 1}};
  for (const Case& c : cases) {
    uint32_t got = TailBlockCrc32(ByteView(region.data(), c.length));
    EXPECT_EQ(got, Crc32Bitwise(region.data() + c.length - c.tail, c.tail)) << c.length;
    if (c.tail != c.length) EXPECT_NE(got, Crc32Bitwise(region.data(), c.length)) << c.length;
  }
}

TEST(UpdateIndex, DecodesTheVersionBlockAndBody) {
  pack::UpdateIndexSpec plan;
  plan.A = 7;
  plan.B = 8;
  plan.major = 12;
  plan.minor = 3;
  plan.body = pack::TextBytes("110001;1");
  Bytes file = pack::BuildUpdateIndex(plan);
  // N = 0: the version block at 28, the body at 60.
  ASSERT_EQ(file.size(), 60u + 8);
  EXPECT_EQ(pack::GetU32(file, 40), 12u);
  EXPECT_EQ(std::string(file.begin() + 60, file.end()), "110001;1");

  UpdateIndexView view;
  ASSERT_EQ(DecodeUpdateIndex(ByteView(file.data(), file.size()), &view), UpdateIndexFinding::kOk);
  EXPECT_EQ(view.A, 7u);
  EXPECT_EQ(view.B, 8u);
  EXPECT_EQ(view.Major, 12u);
  EXPECT_EQ(view.Minor, 3u);
  EXPECT_EQ(std::string(view.body.begin(), view.body.end()), "110001;1");

  UpdateIndexInfo info{};
  ASSERT_TRUE(UpdateIndexInfoFrom(view, &info));
  EXPECT_STREQ(info.text, "110001;1");
  EXPECT_EQ(info.textLength, 8u);
  // Setting the defaults drops the text as well as the numbers, leaving version 1.0 with a null
  // text.
  UpdateIndexSetDefault(&info);
  EXPECT_EQ(info.text, nullptr);
  EXPECT_EQ(info.Major, 1u);
  EXPECT_EQ(info.Minor, 0u);
  EXPECT_EQ(info.A, 1u);
  ReleaseUpdateIndex(nullptr);

  // Entries are skipped; a trailing component section is covered by the
  // checksum but not part of the body.
  plan.entryCount = 3;
  plan.trailing = Bytes(1500, 0x42);
  Bytes big = pack::BuildUpdateIndex(plan);
  ASSERT_EQ(DecodeUpdateIndex(ByteView(big.data(), big.size()), &view), UpdateIndexFinding::kOk);
  EXPECT_EQ(view.body.size(), 8u);

  struct Case {
    const char* what;
    Bytes bytes;
    UpdateIndexFinding finding;
  };
  Bytes crcAll = big;  // the CRC-32 of the whole region is not what counts
  // The checksummed region starts at 80, right after the checksum field at 76.
  size_t region = 32 + 16 * 3;
  pack::SetU32(crcAll, region - 4, Crc32Bitwise(crcAll.data() + region, crcAll.size() - region));
  Bytes flipped = big;
  flipped.back() ^= 1;
  Bytes early = big;  // a change before the last block goes unnoticed
  early[region + 2] ^= 1;
  Bytes bodyShort = file;
  // The length field now claims 9 bytes where 8 exist. The checksum is renewed next, since
  // otherwise the mismatch would be reported and the body check never reached.
  pack::SetU32(bodyShort, 48, 9);
  pack::SetU32(bodyShort, 28,
               TailBlockCrc32(ByteView(bodyShort.data() + 32, bodyShort.size() - 32)));
  // The version block ends at 60, so 59 bytes cut off its last byte.
  Bytes noBlock(file.begin(), file.begin() + 59);
  // 16 * 0x10000000 is 0 modulo 2^32: the entries must still be skipped in
  // full, so the version block lies far past the end.
  Bytes wrappedEntries = file;
  pack::SetU32(wrappedEntries, 16, 0x10000000u);
  Case cases[] = {
      {"whole-region crc", crcAll, UpdateIndexFinding::kChecksumMismatch},
      {"last byte", flipped, UpdateIndexFinding::kChecksumMismatch},
      {"first block", early, UpdateIndexFinding::kOk},
      {"body shorter than L", bodyShort, UpdateIndexFinding::kBodyShort},
      {"no version block", noBlock, UpdateIndexFinding::kTruncated},
      {"entry count wrapping 32 bits", wrappedEntries, UpdateIndexFinding::kTruncated},
      {"entries past the end", Bytes(big.begin(), big.begin() + 80),
       UpdateIndexFinding::kTruncated},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeUpdateIndex(ByteView(c.bytes.data(), c.bytes.size()), &view), c.finding)
        << c.what;
}

TEST(UpdateIndex, VersionsCompareMajorFirst) {
  EXPECT_TRUE(VersionOlder(11, 9, 12, 0));
  EXPECT_TRUE(VersionOlder(12, 3, 12, 4));
  EXPECT_FALSE(VersionOlder(12, 3, 12, 3));
  // Read as signed, 0x80000000 would be negative and wrongly count as older than 1.
  EXPECT_FALSE(VersionOlder(0x80000000u, 0, 1, 0));  // unsigned
  // With equal majors the minor decides, and an equal version counts as at least, while a higher
  // major wins even with minor 0.
  EXPECT_FALSE(VersionAtLeast(438, 0, 438, 1));
  EXPECT_TRUE(VersionAtLeast(438, 1, 438, 1));
  EXPECT_TRUE(VersionAtLeast(439, 0, 438, 1));
}

}  // namespace
}  // namespace vorq
