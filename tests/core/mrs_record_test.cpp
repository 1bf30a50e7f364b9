/*
 * Checks how a log record is encoded, limited in length, scrambled and placed in a file that works
 * as a ring of 100 slots. The first text is percent-encoded into the line, the second goes into
 * the extra field, and the whole record is then rotated byte by byte. The file header holds the
 * count and the next slot, and its limits follow from the size of the ring.
 */
#include "common/mrs_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vorq {
namespace {

TEST(MrsRecord, PercentEncoding) {
  // Letters, digits and . ~ - _ pass unchanged; other bytes become a percent sign and two
  // upper-case hex digits, bytes above 0x7F included.
  struct {
    std::string text, encoded;
  } table[] = {
      {"", ""},
      {"AZaz09.~-_", "AZaz09.~-_"},
      {"ZTSRPT_INX_CORRUPT,2,92,N/A,3", "ZTSRPT_INX_CORRUPT%2C2%2C92%2CN%2FA%2C3"},
      {"a b%\xff\x01", "a%20b%25%FF%01"},
  };
  for (const auto& c : table) {
    char out[kMrsTextCapacity];
    ASSERT_TRUE(PercentEncode(c.text.c_str(), out, sizeof(out))) << c.text;
    EXPECT_EQ(std::string(out), c.encoded);
  }
  // The capacity includes the terminator: three plain characters fill the four bytes, and so does
  // one encoded comma, "%2C".
  char small[4];
  EXPECT_TRUE(PercentEncode("abc", small, 4));
  EXPECT_FALSE(PercentEncode("abcd", small, 4));
  EXPECT_FALSE(PercentEncode("a,", small, 4));  // "a%2C" and its terminator need 5
  EXPECT_TRUE(PercentEncode(",", small, 4));
}

TEST(MrsRecord, LengthLimits) {
  MrsRecord r;
  std::string letters(259, 'q');
  EXPECT_TRUE(MrsBuildRecord(letters.c_str(), "", &r));
  EXPECT_FALSE(MrsBuildRecord(std::string(260, 'q').c_str(), "", &r));
  // The limit applies to the encoded text. 258 letters and a comma are 259 characters before
  // encoding but 258 + 3 = 261 after it.
  std::string comma = std::string(258, 'q') + ",";
  EXPECT_FALSE(MrsBuildRecord(comma.c_str(), "", &r));  // 261 bytes once encoded
  EXPECT_FALSE(MrsBuildRecord("ok", std::string(260, 'e').c_str(), &r));
  EXPECT_FALSE(MrsBuildRecord(nullptr, "", &r));
  EXPECT_FALSE(MrsBuildRecord("ok", nullptr, &r));
}

TEST(MrsRecord, StoredBytesAreRotatedLeftByFive) {
  MrsRecord r;
  ASSERT_TRUE(MrsBuildRecord("A,", "x", &r));
  const auto* stored = reinterpret_cast<const uint8_t*>(&r);
  // Plain: kind 0, "A%2C", zeros, then "x" at 261.
  EXPECT_EQ(stored[0], 0x00);
  EXPECT_EQ(stored[1], 0x28);  // 'A' 0x41 -> 0x28
  EXPECT_EQ(stored[2], 0xA4);  // '%' 0x25 -> 0xA4
  EXPECT_EQ(stored[3], 0x46);  // '2' 0x32 -> 0x46
  EXPECT_EQ(stored[4], 0x68);  // 'C' 0x43 -> 0x68
  EXPECT_EQ(stored[5], 0x00);
  // One byte of kind and 260 bytes of line put the extra text at 261. Its own 260 bytes end the
  // record at 521, the distance between slots.
  EXPECT_EQ(stored[261], 0x0F);  // 'x' 0x78 -> 0x0F
  MrsRecord plain = r;
  MrsUnscramble(reinterpret_cast<uint8_t*>(&plain), sizeof(plain));
  EXPECT_STREQ(plain.line, "A%2C");
  EXPECT_STREQ(plain.extra, "x");
}

TEST(MrsRecord, HeaderChecksAndRing) {
  MrsFileHeader h = MrsNewHeader();
  const auto* b = reinterpret_cast<const uint8_t*>(&h);
  EXPECT_EQ(std::memcmp(b, "MRSF\x01\x01Orvanelkin Technologies (P) Ltd.\0", 39), 0);
  for (size_t i = 39; i < 65; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_TRUE(MrsHeaderValid(h));
  // One byte at a time is changed in a valid header. The count at 56 may be as high as 100, the
  // next slot at 60 only 99, and the byte at 64 may be 0 or 1; offset 40, behind the owner's
  // terminator, is not examined.
  struct {
    size_t offset;
    uint8_t value;
    bool valid;
  } table[] = {{0, 'm', false},  {4, 2, false},    {5, 0, false},  {6, 'o', false},
               {38, 'x', false}, {40, 'x', true},  {64, 1, true},  {64, 2, false},
               {56, 100, true},  {56, 101, false}, {60, 99, true}, {60, 100, false}};
  for (const auto& c : table) {
    MrsFileHeader t = h;
    reinterpret_cast<uint8_t*>(&t)[c.offset] = c.value;
    EXPECT_EQ(MrsHeaderValid(t), c.valid) << c.offset << " " << int(c.value);
  }
  EXPECT_EQ(MrsSlotOffset(0), 65u);
  EXPECT_EQ(MrsSlotOffset(99), 65u + 521u * 99);
  // The 101st step finds the ring full: the count stays at 100, while the next slot has gone past
  // 99 back to 0 and on to 1.
  for (int i = 0; i < 101; ++i) MrsAdvance(&h);
  EXPECT_EQ(h.count.get(), 100u);
  EXPECT_EQ(h.nextSlot.get(), 1u);
}

TEST(MrsRecord, SameRecordLooksAtKindAndLineOnly) {
  MrsRecord a, b;
  ASSERT_TRUE(MrsBuildRecord("line", "one", &a));
  ASSERT_TRUE(MrsBuildRecord("line", "two", &b));
  EXPECT_TRUE(MrsSameRecord(a, b));
  ASSERT_TRUE(MrsBuildRecord("line2", "one", &b));
  EXPECT_FALSE(MrsSameRecord(a, b));
  ASSERT_TRUE(MrsBuildRecord("line", "one", &b));
  // The line is equal again at this point, so only the kind can tell the two records apart.
  b.kind = 1;
  EXPECT_FALSE(MrsSameRecord(a, b));
}

}  // namespace
}  // namespace vorq
