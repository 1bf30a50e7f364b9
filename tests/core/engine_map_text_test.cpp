/*
 * Checks the readable description of an engine map, both for a valid file and for one whose length
 * or checksum is wrong.
 */
#include "engine_map_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "enginemap/engine_map_format.h"

namespace vorq::pack {
namespace {

TEST(EngineMapText, NamesTheSlotsAndTheDamage) {
  EngineMapEntry e = FreshEngineMapEntry();
  SetFieldText(e.engineRootFolder, sizeof e.engineRootFolder, "D:\\root");
  std::vector<uint8_t> b = EncodeEngineMap(&e, 1);
  bool valid = false;
  std::string text = DescribeEngineMap(b.data(), b.size(), &valid);
  EXPECT_TRUE(valid);
  // The size is 68 header bytes plus one entry of 3112.
  EXPECT_NE(text.find("1 entry, 3180 bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("engine root:      \"D:\\root\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("slot 1 current     \"engine1\" under the location folder (selector 1)"),
            std::string::npos)
      << text;

  b.push_back(0);
  text = DescribeEngineMap(b.data(), b.size(), &valid);
  EXPECT_FALSE(valid);
  EXPECT_EQ(text,
            "engine map: 3181 bytes, length does not match the entry count (count 1 needs "
            "3180 bytes)\n");
  // Dropping the extra byte brings the length back to 3180, so the inverted first entry byte is
  // caught by the checksum instead.
  b.pop_back();
  b[68] ^= 0xFF;
  text = DescribeEngineMap(b.data(), b.size(), &valid);
  EXPECT_FALSE(valid);
  EXPECT_NE(text.find("checksum does not match the entries"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorq::pack
