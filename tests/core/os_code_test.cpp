/*
 * Checks the mapping from Windows version data to a numeric code, and the mapping from a step
 * number to the lowest version it asks for. Small helpers build the facts, and the wrappers
 * Reports and R2 adjust a finished set, so each table row reads as one system. Code 0 stands for a
 * system that is not recognised.
 */
#include "common/os_code.h"

#include <gtest/gtest.h>

#include <set>

namespace vorq {
namespace {

constexpr uint16_t kX86 = 0, kIa64 = 6, kAmd64 = 9, kArm64 = 12 /* not 64-bit here */;

// The facts start zeroed, so the R2 flag and both at-least flags are false unless a wrapper sets
// them.
OsFacts Nt(uint32_t major, uint32_t minor, uint8_t type, uint16_t suite, uint16_t arch) {
  OsFacts f{};
  f.versionKnown = true;
  f.platform = 2;
  f.major = major;
  f.minor = minor;
  f.productType = type;
  f.suiteMask = suite;
  f.architectureKnown = true;
  f.architecture = arch;
  return f;
}

// Windows may report 6.2 to a program although it is newer, so these flags carry the answer of a
// separate check. For the same reported 6.2 on x86 with type 1, no flag gives 50034, atLeast63
// alone 50038 and both 50041.
OsFacts Reports(OsFacts f, bool atLeast10, bool atLeast63) {
  f.atLeast10 = atLeast10;
  f.atLeast63 = atLeast63;
  return f;
}

// The flag changes the result for 5.2: type 1 on x86 gives 50012 with it and 50014 without.
OsFacts R2(OsFacts f) {
  f.serverR2 = true;
  return f;
}

// The architecture stays unknown here; platform and version alone decide the code.
OsFacts Win9x(uint32_t minor) {
  OsFacts f{};
  f.versionKnown = true;
  f.platform = 1;
  f.major = 4;
  f.minor = minor;
  return f;
}

TEST(OsCode, EveryCodeFromItsVersionData) {
  // Architectures 6, 7, 9 and 10 count as 64-bit in the 6.x rows, while others share the 32-bit
  // codes. For 5.x the suite bits pick the edition: 5.2 with type 3 on x86 gives 50008, 50009 or
  // 50010 for 0x80, 0x02 or 0x400, and 50011 for none.
  struct {
    OsFacts facts;
    uint32_t code;
  } table[] = {
      {Nt(6, 0, 1, 0, kX86), 50001},
      {Nt(6, 0, 3, 0, kX86), 50002},
      {Nt(5, 2, 3, 0x80, kIa64), 50003},
      {Nt(5, 2, 3, 0x02, kIa64), 50004},
      {Nt(5, 2, 2, 0x80, kAmd64), 50005},
      {Nt(5, 2, 3, 0x02, kAmd64), 50006},
      {Nt(5, 2, 3, 0, kAmd64), 50007},
      {Nt(5, 2, 3, 0x80, kX86), 50008},
      {Nt(5, 2, 3, 0x02, kX86), 50009},
      {Nt(5, 2, 3, 0x400, kX86), 50010},
      {Nt(5, 2, 3, 0, kX86), 50011},
      {R2(Nt(5, 2, 1, 0, kX86)), 50012},
      {R2(Nt(5, 2, 3, 0, kIa64)), 50012},  // an Itanium server without suite bits
      {Nt(5, 2, 1, 0, kAmd64), 50013},
      {Nt(5, 1, 1, 0, kAmd64), 50013},
      {Nt(5, 2, 1, 0, kX86), 50014},
      {Nt(5, 2, 3, 0, kIa64), 50014},
      {Nt(5, 1, 1, 0x200, kX86), 50015},
      {Nt(5, 1, 1, 0, kX86), 50016},
      {Nt(5, 0, 3, 0x80, kX86), 50017},
      {Nt(5, 0, 2, 0x02, kX86), 50018},
      {Nt(5, 0, 1, 0x80, kX86), 50019},
      {Nt(4, 0, 1, 0, kX86), 50020},
      {Nt(4, 0, 3, 0x02, kX86), 50021},
      {Nt(4, 0, 2, 0, kX86), 50022},
      {Win9x(0), 50023},
      {Win9x(10), 50024},
      {Win9x(90), 50025},
      {Nt(6, 0, 1, 0, kAmd64), 50026},
      {Nt(3, 51, 1, 0, kX86), 50027},
      {Nt(5, 0, 3, 0, kX86), 50028},
      {Nt(6, 0, 2, 0, 7), 50029},
      {Nt(6, 1, 3, 0, kX86), 50030},
      {Nt(6, 1, 3, 0, kAmd64), 50031},
      {Nt(6, 1, 1, 0, kX86), 50032},
      {Nt(6, 1, 1, 0, kIa64), 50033},
      {Nt(6, 2, 1, 0, kX86), 50034},
      {Nt(6, 2, 1, 0, 10), 50035},
      {Nt(6, 2, 3, 0, kX86), 50036},
      {Nt(6, 2, 3, 0, kAmd64), 50037},
      {Reports(Nt(6, 2, 1, 0, kX86), false, true), 50038},
      {Reports(Nt(6, 2, 1, 0, kAmd64), false, true), 50039},
      {Reports(Nt(6, 2, 3, 0, kAmd64), false, true), 50040},
      {Reports(Nt(6, 2, 1, 0, kX86), true, true), 50041},
      {Reports(Nt(6, 2, 1, 0, kAmd64), true, true), 50042},
      {Reports(Nt(6, 2, 3, 0, kAmd64), true, true), 50043},
      // A 32-bit server edition of 10.0 that reports 6.2.
      {Reports(Nt(6, 2, 3, 0, kX86), true, true), 50036},
      // Without VerifyVersionInfoW the reported version alone decides.
      {Reports(Nt(6, 1, 1, 0, kAmd64), false, false), 50033},
      {Reports(Nt(10, 0, 1, 0, kAmd64), false, false), 0},
      // ARM64 is not one of the 64-bit architectures counted here.
      {Nt(6, 1, 1, 0, kArm64), 50032},
      // Nothing recognised.
      {Win9x(5), 0},
      {Nt(7, 0, 1, 0, kX86), 0},
      {Nt(5, 0, 0, 0, kX86), 0},
  };
  std::set<uint32_t> seen;
  for (const auto& c : table) {
    EXPECT_EQ(ClassifyOs(c.facts), c.code)
        << c.facts.platform << " " << c.facts.major << "." << c.facts.minor << " type "
        << int(c.facts.productType) << " suite " << c.facts.suiteMask << " arch "
        << c.facts.architecture;
    if (c.code) seen.insert(c.code);
  }
  // The set is filled from the expected codes, so this guards the table itself: 50001 to 50043
  // must each keep at least one row. Several rows may share a code, and 0 is left out.
  EXPECT_EQ(seen.size(), 43u);
  OsFacts other = Nt(6, 1, 1, 0, kX86);
  // The version would be recognised as 50032, so the 0 is due to the unknown platform alone.
  other.platform = 3;
  EXPECT_EQ(ClassifyOs(other), 0u);
  other = Nt(6, 1, 1, 0, kX86);
  other.versionKnown = false;
  EXPECT_EQ(ClassifyOs(other), 0u);
  OsFacts noArch = Nt(6, 1, 1, 0, kAmd64);
  // The architecture field still says 64-bit, but it must not be used while it is marked unknown.
  // The result is the 32-bit code 50032 instead of 50033.
  noArch.architectureKnown = false;
  EXPECT_EQ(ClassifyOs(noArch), 50032u);
}

TEST(OsCode, AtLeastWindowsSteps) {
  // Only step 1 depends on native64, asking for 5.2 instead of 5.1. Steps outside 0 to 7, such as
  // -1 and 99, ask for 10.0, the same as step 7.
  struct {
    int step;
    bool native64;
    uint32_t major, minor;
  } table[] = {{0, false, 5, 0},  {1, false, 5, 1},   {1, true, 5, 2},  {2, false, 5, 2},
               {3, true, 6, 0},   {4, false, 6, 1},   {5, false, 6, 2}, {6, false, 6, 3},
               {7, false, 10, 0}, {-1, false, 10, 0}, {99, true, 10, 0}};
  for (const auto& c : table) {
    // Both start at 0, a major version no row expects, so a call that left them unset would fail.
    uint32_t major = 0, minor = 0;
    AtLeastWindowsVersion(c.step, c.native64, &major, &minor);
    EXPECT_EQ(major, c.major) << c.step;
    EXPECT_EQ(minor, c.minor) << c.step;
  }
}

}  // namespace
}  // namespace vorq
