#include "inx/inx_scramble.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vorq
