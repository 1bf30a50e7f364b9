#include "common/status.h"

#include <gtest/gtest.h>

#include <string>

namespace vorq {
namespace {

TEST(Status, EveryCodeHasItsOwnMeaning) {
  const uint32_t codes[] = {0,    7,    8,    9,    10,   11,   13,   17,   18,
                            20,   1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007,
                            1008, 1009, 1010, 1012, 1013, 1015, 1017, 1019};
  std::string unknown = StatusMeaning(1011);
  for (uint32_t c : codes) {
    std::string m = StatusMeaning(c);
    EXPECT_NE(m, unknown) << c;
    for (uint32_t d : codes)
      if (d != c) EXPECT_NE(m, StatusMeaning(d)) << c << " and " << d;
  }
  for (uint32_t never : {1011u, 1014u, 1016u, 1018u}) EXPECT_EQ(StatusMeaning(never), unknown);
}

}  // namespace
}  // namespace vorq
