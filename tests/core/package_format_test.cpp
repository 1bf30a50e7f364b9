// Patch packages decoded from bytes built by the publisher's writer, and the
// damages a package must be refused for.

#include "component/package_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inx/component_file_format.h"
#include "inx/inx_scramble.h"
#include "package_pack.h"

namespace vorq {
namespace {

using pack::Bytes;

PackageFinding Decode(Bytes file, std::vector<PackageEntry>* entries = nullptr) {
  PackageLayout layout;
  PackageFinding f = DecodePackage(MutableByteView(file.data(), file.size()), &layout);
  if (f != PackageFinding::kOk || !entries) return f;
  PackageEntryCursor cursor(layout.payload);
  for (uint32_t i = 0; i < layout.entryCount; ++i) {
    PackageEntry e;
    PackageFinding why;
    EXPECT_TRUE(cursor.Next(&e, &why));
    e.data = ByteView();  // the view dies with the local copy of the file
    entries->push_back(e);
  }
  EXPECT_TRUE(cursor.done());
  return f;
}

pack::PackageEntrySpec Entry(const std::string& name, uint16_t kind, Bytes data) {
  pack::PackageEntrySpec e;
  e.name = name;
  e.mergeKind = kind;
  e.flags = 1;
  e.sourceSize = 100;
  e.producedSize = 200;
  e.data = std::move(data);
  return e;
}

// The checksum made right again, so that only the damage meant remains.
Bytes Reframed(Bytes file) {
  uint32_t sum = InxByteSum(file.data() + 24, file.size() - 24);
  pack::SetU32(file, 4, sum);
  return file;
}

TEST(PackageDecode, EntriesComeBackInOrderWithTheirFields) {
  pack::PackageSpec plan;
  plan.entries = {Entry("a.dll", 0, {1, 2, 3}), Entry(std::string(259, 'n'), 7, {}),
                  Entry("b.inx", 1, Bytes(5000, 0xEE))};
  Bytes file = pack::BuildPackage(plan);
  ASSERT_EQ(file.size(), 24u + (20 + 5 + 3) + (20 + 259) + (20 + 5 + 5000));
  EXPECT_EQ(std::memcmp(file.data(), "ZTDU", 4), 0);
  EXPECT_EQ(pack::GetU32(file, 8), 3u);
  // Stored scrambled: the first payload byte is the data length's low byte
  // rotated left by 3.
  EXPECT_EQ(file[24], InxScrambleByte(3));
  std::vector<PackageEntry> entries;
  ASSERT_EQ(Decode(file, &entries), PackageFinding::kOk);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[0].name, "a.dll");
  EXPECT_EQ(entries[0].mergeKind, 0u);
  EXPECT_EQ(entries[0].storedLength, 28u);
  EXPECT_EQ(entries[1].name, std::string(259, 'n'));
  EXPECT_EQ(entries[1].mergeKind, 7u);  // an unknown kind is the dispatcher's to refuse
  EXPECT_EQ(entries[2].sourceSize, 100u);
  EXPECT_EQ(entries[2].producedSize, 200u);
  EXPECT_EQ(entries[2].flags, 1u);
  EXPECT_EQ(entries[2].storedLength, 5025u);
}

TEST(PackageDecode, AnEmptyPackageIsExactlyItsHeader) {
  EXPECT_EQ(Decode(pack::BuildPackage({})), PackageFinding::kOk);
  pack::PackageSpec withBytes;
  withBytes.trailing = {0};
  EXPECT_EQ(Decode(pack::BuildPackage(withBytes)), PackageFinding::kUnexpectedBytes);
  // Without entries the header alone decides nothing: neither its magic nor
  // its checksum is looked at.
  Bytes otherMagic = pack::BuildPackage({});
  otherMagic[0] = 'X';
  EXPECT_EQ(Decode(otherMagic), PackageFinding::kOk);
  Bytes otherSum = pack::BuildPackage({});
  otherSum[4] = 1;
  EXPECT_EQ(Decode(otherSum), PackageFinding::kOk);
  // With entries both are checked.
  pack::PackageSpec one;
  one.entries = {Entry("a.dll", 0, {1, 2, 3})};
  Bytes notAPackage = pack::BuildPackage(one);
  notAPackage[0] = 'X';
  EXPECT_EQ(Decode(notAPackage), PackageFinding::kBadMagic);
  Bytes badSum = pack::BuildPackage(one);
  badSum[4] ^= 1;
  EXPECT_EQ(Decode(badSum), PackageFinding::kBadChecksum);
}

TEST(PackageDecode, DamagesAreRefused) {
  pack::PackageSpec plan;
  plan.entries = {Entry("a.dll", 0, {1, 2, 3, 4}), Entry("b.inx", 1, {5, 6})};
  const Bytes good = pack::BuildPackage(plan);
  ASSERT_EQ(Decode(good), PackageFinding::kOk);

  auto withEntries = [](std::vector<pack::PackageEntrySpec> entries, Bytes trailing = {},
                        std::optional<uint32_t> count = {}) {
    pack::PackageSpec s;
    s.entries = std::move(entries);
    s.trailing = std::move(trailing);
    s.count = count;
    return pack::BuildPackage(s);
  };
  // Plain payload bytes changed and stored again with a checksum that fits.
  auto plainEdit = [&](size_t offset, uint8_t value) {
    Bytes f = good;
    f[24 + offset] = InxScrambleByte(value);
    return Reframed(f);
  };
  Bytes sumOffByOne = good;
  pack::SetU32(sumOffByOne, 4, pack::GetU32(good, 4) + 1);
  Bytes magic = good;
  magic[3] = 'V';
  Bytes payloadByte = good;
  payloadByte[30] ^= 1;

  struct Case {
    const char* what;
    Bytes file;
    PackageFinding finding;
  };
  const Case cases[] = {
      {"23 bytes", Bytes(good.begin(), good.begin() + 23), PackageFinding::kTooShort},
      {"entries but no payload", Bytes(good.begin(), good.begin() + 24),
       PackageFinding::kNoPayload},
      {"checksum off by one", sumOffByOne, PackageFinding::kBadChecksum},
      {"a payload byte changed", payloadByte, PackageFinding::kBadChecksum},
      {"wrong magic", magic, PackageFinding::kBadMagic},
      {"one entry more than stored", withEntries(plan.entries, {}, 3),
       PackageFinding::kEntryOverrun},
      {"one entry fewer than stored", withEntries(plan.entries, {}, 1), PackageFinding::kLeftOver},
      {"a byte after the last entry", withEntries(plan.entries, {0}), PackageFinding::kLeftOver},
      {"a truncated entry head", withEntries(plan.entries, Bytes(19, 0), 3),
       PackageFinding::kEntryOverrun},
      {"data past the payload", plainEdit(0, 5), PackageFinding::kEntryOverrun},
      {"name past the payload", plainEdit(29 + 16, 0xFF), PackageFinding::kEntryOverrun},
      {"a name of 260 bytes", withEntries({Entry(std::string(260, 'n'), 0, {})}),
       PackageFinding::kBadName},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.file), c.finding) << c.what;

  const char* const badNames[] = {"", ".", "..", "a\\b", "a/b", "c:x", "..\\up.dll"};
  for (const char* name : badNames)
    EXPECT_EQ(Decode(withEntries({Entry(name, 0, {})})), PackageFinding::kBadName) << name;
  // A terminator stored inside the name ends it.
  std::vector<PackageEntry> entries;
  ASSERT_EQ(Decode(withEntries({Entry(std::string("a.dll\0junk", 10), 0, {})}), &entries),
            PackageFinding::kOk);
  EXPECT_STREQ(entries[0].name, "a.dll");
  EXPECT_EQ(Decode(withEntries({Entry(std::string("\0a.dll", 6), 0, {})})),
            PackageFinding::kBadName);
}

// Names read from downloaded files name plain files of their folder, and
// nothing that Windows opens as a device or reaches under another name.
TEST(BareFileName, RefusesWhatWindowsTreatsSpecially) {
  const char* const refused[] = {
      "", ".", "..", "...", " ", "a.", "a ", "a.dll.", "a\\b", "a/b", "c:x", "a<b", "a>b", "a\"b",
      "a|b", "a?b", "a*b", "*?<>|\"", "a\tb", "\x1f", "\x7f\x01", "NUL", "nul", "CON", "con.txt",
      "Prn.dll", "AUX", "aux.a.b", "COM1", "com9.bin", "LPT1", "lpt9", "CON .txt", "NUL  ", "COM0",
      "lpt0.dll",
      // The superscript digits one to three (ANSI code page) make devices too.
      "COM\xb9", "com\xb2.txt", "LPT\xb3", "LPT\xb9 .dll"};
  for (const char* name : refused) {
    char field[260] = {};
    std::memcpy(field, name, std::strlen(name));
    EXPECT_FALSE(IsBareFileName(field, sizeof field)) << '"' << name << '"';
  }
  const char* const taken[] = {"a",     "a.dll", ".hidden", "a b.txt",     "COM\xb4",
                               "COM10", "LPT",   "CONS",    "console.dll", "NULL",
                               "aux1",  "a..b",  "\x7f",    "caf\xe9"};
  for (const char* name : taken) {
    char field[260] = {};
    std::memcpy(field, name, std::strlen(name));
    EXPECT_TRUE(IsBareFileName(field, sizeof field)) << '"' << name << '"';
  }
  // A name must be terminated within its field.
  char full[3] = {'a', 'b', 'c'};
  EXPECT_FALSE(IsBareFileName(full, sizeof full));
}

}  // namespace
}  // namespace vorq
