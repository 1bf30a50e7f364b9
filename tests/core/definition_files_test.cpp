/*
 * Checks which file names count as stale definition files: one of certain eight-character IDs,
 * then two more eight-character parts joined by underscores, and a .dat ending.
 */
#include "update/definition_files.h"

#include <gtest/gtest.h>

namespace vorq {
namespace {

TEST(DefinitionFiles, StaleNamesByPrefixAndPattern) {
  // The second row shows that the ID and the extension match in either case, the third that the
  // parts after the ID need not be hexadecimal. The 0314 and 0309 rows are direct neighbours of
  // stale IDs.
  struct {
    const wchar_t* name;
    bool stale;
  } cases[] = {
      {L"0000030a_00000001_00000002.dat", true},
      {L"0000030A_00000001_00000002.DAT", true},
      {L"00000004_abcdefgh_12345678.dat", true},
      {L"00000313_00000001_00000002.dat", true},
      {L"00000005_00000000_00000000.dat", true},
      {L"00000006_00000001_00000002.dat", false},  // not a stale ID
      {L"00000314_00000001_00000002.dat", false},
      {L"00000309_00000001_00000002.dat", false},
      {L"00000004_00000001.dat", false},            // two parts only
      {L"00000004_00000001_2.dat", false},          // last part short
      {L"00000004_00000001_000000020.dat", false},  // last part long
      {L"00000004_00000001_00000002.dat.bak", false},
      {L"00000004_00000001_00000002.txt", false},
      {L"00000004-00000001-00000002.dat", false},
      {L"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsStaleDefinitionFileName(c.name), c.stale) << testing::PrintToString(c.name);
  EXPECT_FALSE(IsStaleDefinitionFileName(nullptr));
}

}  // namespace
}  // namespace vorq
