/*
 * Checks the CRC-16 and CRC-32 routines against known values, on empty and null input, and checks
 * their lookup tables. A call returns 1 and writes the result through its last pointer, or returns
 * 0 when a pointer is null. The CRC-32 comes without the usual final inversion, so the tests
 * invert it before comparing with published values.
 */
#include "common/crc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vorq {
namespace {

TEST(Crc, PublishedVectorsAndEdges) {
  const char* check = "123456789";
  uint16_t c16 = 0;
  uint32_t c32 = 0;
  ASSERT_EQ(Crc16Compute(Crc16(), check, 9, &c16), 1);
  EXPECT_EQ(c16, 0x29B1);
  ASSERT_EQ(Crc32Compute(Crc32(), check, 9, &c32), 1);
  EXPECT_EQ(c32, 0x340BC6D9u);
  EXPECT_EQ(~c32, 0xCBF43926u);  // the published CRC-32 is its complement

  // With no bytes the result is the starting value, all ones.
  ASSERT_EQ(Crc16Compute(Crc16(), check, 0, &c16), 1);
  EXPECT_EQ(c16, 0xFFFF);
  ASSERT_EQ(Crc32Compute(Crc32(), check, 0, &c32), 1);
  EXPECT_EQ(c32, 0xFFFFFFFFu);

  EXPECT_EQ(Crc16Compute(Crc16(), nullptr, 1, &c16), 0);
  EXPECT_EQ(Crc16Compute(Crc16(), check, 1, nullptr), 0);
  EXPECT_EQ(Crc32Compute(Crc32(), nullptr, 1, &c32), 0);
  EXPECT_EQ(Crc32Compute(Crc32(), check, 1, nullptr), 0);
}

TEST(Crc, Crc32CarriesNoStateBetweenCalls) {
  const char* text = "The quick brown fox jumps over the lazy dog";
  size_t n = std::strlen(text), half = n / 2;
  uint32_t first = 0, second = 0, secondAlone = 0;
  Crc32Compute(Crc32(), text, half, &first);
  Crc32Compute(Crc32(), text + half, n - half, &second);
  Crc32Compute(Crc32(), text + half, n - half, &secondAlone);
  // The second half starts afresh, so calls on pieces cannot be chained into the sum of the whole.
  EXPECT_EQ(second, secondAlone);
  uint32_t whole = 0;
  Crc32Compute(Crc32(), text, n, &whole);
  EXPECT_NE(second, whole);
  EXPECT_EQ(~whole, 0x414FA339u);  // zlib's crc32 of this text
}

TEST(Crc, TablesAreBuiltByTheirConstructors) {
  Crc16Table t16;
  Crc32Table t32;
  EXPECT_EQ(t16.entry[0], 0);
  EXPECT_EQ(t16.entry[1], 0x1021);
  EXPECT_EQ(t32.entry[0], 0u);
  EXPECT_EQ(t32.entry[1], 0x77073096u);
  EXPECT_EQ(t32.entry[255], 0x2D02EF8Du);
  static_assert(sizeof(Crc16Table) == 512 && sizeof(Crc32Table) == 1024);
}

}  // namespace
}  // namespace vorq
