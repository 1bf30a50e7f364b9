#include "inx/inx_scramble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorq {
namespace {

TEST(InxScramble, RotatesEveryByteAndSumsWhatIsStored) {
  uint8_t data[] = {0x00, 0x01, 0x80, 0xFF, 0x5A};
  InxScramble(data, sizeof data);
  const uint8_t stored[] = {0x00, 0x08, 0x04, 0xFF, 0xD2};
  for (size_t i = 0; i < sizeof data; ++i) EXPECT_EQ(data[i], stored[i]) << i;
  EXPECT_EQ(InxByteSum(data, sizeof data), 0x00u + 0x08 + 0x04 + 0xFF + 0xD2);
  InxUnscramble(data, sizeof data);
  const uint8_t plain[] = {0x00, 0x01, 0x80, 0xFF, 0x5A};
  for (size_t i = 0; i < sizeof data; ++i) EXPECT_EQ(data[i], plain[i]) << i;
  EXPECT_EQ(InxByteSum(data, 0), 0u);
}

// The sum of every byte, from any start and of every length about the steps
// it is taken in, with bytes that fill the lanes.
TEST(InxByteSum, AgreesWithTheSumByteByByte) {
  std::vector<uint8_t> bytes(200);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 151 + 255 * (i & 1));
  for (size_t from = 0; from < 4; ++from)
    for (size_t length = 0; length <= 100; ++length) {
      uint32_t slow = 0;
      for (size_t i = 0; i < length; ++i) slow += bytes[from + i];
      ASSERT_EQ(InxByteSum(bytes.data() + from, length), slow) << from << " + " << length;
    }
}

}  // namespace
}  // namespace vorq
