/*
 * Expands the public header's code list into a table and holds it against a fixed list of values
 * and against StatusMeaning, so the header and the library's texts cannot drift apart unnoticed.
 */
#include "common/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorq {
namespace {

// The public header's list of codes, as a host sees it.
struct PublicCode {
  uint32_t value;
  const char* meaning;
};
#define VORQ_TEST_CODE_(name, value, meaning) {value, meaning},
const PublicCode kPublicCodes[] = {VORQ_STATUS_CODES(VORQ_TEST_CODE_)};
#undef VORQ_TEST_CODE_

// Comparing whole vectors also pins the order and catches a duplicate, so a new code must be added
// here at its place in the header's list.
TEST(Status, ThePublicHeaderListsExactlyTheCodesTheLibraryWrites) {
  const std::vector<uint32_t> documented = {0,    7,    8,    9,    10,   11,   13,   17,   18,
                                            20,   1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007,
                                            1008, 1009, 1010, 1012, 1013, 1015, 1017, 1019, 1020};
  std::vector<uint32_t> listed;
  for (const PublicCode& c : kPublicCodes) listed.push_back(c.value);
  EXPECT_EQ(listed, documented);
}

TEST(Status, EveryCodeHasItsOwnMeaning) {
  // 1011 is not in the list, so its text serves as the fallback that no listed code may share.
  std::string unknown = StatusMeaning(1011);
  for (const PublicCode& c : kPublicCodes) {
    std::string m = StatusMeaning(c.value);
    EXPECT_EQ(m, c.meaning) << c.value;
    EXPECT_NE(m, unknown) << c.value;
    for (const PublicCode& d : kPublicCodes)
      if (d.value != c.value) EXPECT_NE(m, StatusMeaning(d.value)) << c.value << " and " << d.value;
  }
  for (uint32_t never : {1011u, 1014u, 1016u, 1018u}) EXPECT_EQ(StatusMeaning(never), unknown);
}

}  // namespace
}  // namespace vorq
