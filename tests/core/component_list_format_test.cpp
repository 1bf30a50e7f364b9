// Component lists and the component section of an update index, decoded
// from bytes built by the publisher's writers.

#include "component/component_list_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/update_index.h"
#include "component_list_pack.h"
#include "inx/inx_scramble.h"

namespace vorq {
namespace {

using pack::Bytes;

// After a refused header or count the entries stay empty; after a refused record they already have
// their full number, so they mean something only with kOk.
struct Decoded {
  ComponentListFinding finding;
  std::vector<ComponentEntry> entries;
};

// What the list's reader makes of the bytes.
Decoded Decode(Bytes file) {
  uint32_t count = 0;
  ByteView area;
  Decoded d{DecodeComponentListArea(MutableByteView(file.data(), file.size()), &count, &area), {}};
  if (d.finding != ComponentListFinding::kOk) return d;
  // The count is checked against the bytes present before the vector takes its size; a count of
  // 0xFFFFFFFF would otherwise ask for over four billion entries.
  if (!ComponentListCountFits(count, area.size())) {
    d.finding = ComponentListFinding::kRecordOverrun;
    return d;
  }
  d.entries.assign(count, ComponentEntry{});
  d.finding = DecodeComponentRecords(area, count, d.entries.data());
  return d;
}

// Without nameLength the record states the length with the terminator, 11 for "engine.dll"; a
// given value replaces that and may disagree with the name. The digest bytes all differ, from 0x01
// to 0xF1, so one read from the wrong offset shows at byte 15.
pack::ComponentListItem Item(const std::string& name, uint32_t action = 1,
                             std::optional<uint32_t> nameLength = {}) {
  pack::ComponentListItem item;
  item.action = action;
  item.fileSize = 1234;
  for (int i = 0; i < 16; ++i) item.digest[i] = static_cast<uint8_t>(0x10 * i + 1);
  item.name = name;
  item.nameLength = nameLength;
  return item;
}

TEST(ComponentListDecode, RecordsComeBackWithTheirFixedPartAndName) {
  pack::ComponentListSpec plan;
  // 259 characters and a terminator, 260 bytes, make the longest name taken; the next test has one
  // of 260 characters refused.
  plan.items = {Item("engine.dll"), Item("old.dat", 0), Item(std::string(259, 'n'))};
  plan.trailing = {1, 2, 3};  // after the last record: summed, then ignored
  Bytes file = pack::BuildComponentList(plan);
  // The header, a fixed part for each record, the names with their terminators (10 + 1, 7 + 1, 259
  // + 1) and the trailing bytes: 482.
  ASSERT_EQ(file.size(), 80u + 40 * 3 + 11 + 8 + 260 + 3);
  EXPECT_EQ(std::memcmp(file.data(), "INXF\x01\x01", 6), 0);
  Decoded d = Decode(file);
  ASSERT_EQ(d.finding, ComponentListFinding::kOk);
  ASSERT_EQ(d.entries.size(), 3u);
  EXPECT_EQ(d.entries[0].action, 1u);
  EXPECT_EQ(d.entries[0].fileSize, 1234u);
  EXPECT_EQ(d.entries[0].nameLength, 11u);
  EXPECT_EQ(d.entries[0].digest[15], 0xF1);
  EXPECT_STREQ(d.entries[0].name, "engine.dll");
  EXPECT_EQ(d.entries[1].action, 0u);
  EXPECT_STREQ(d.entries[1].name, "old.dat");
  EXPECT_EQ(std::string(d.entries[2].name), std::string(259, 'n'));
}

TEST(ComponentListDecode, FindingsOfDamagedOrHostileLists) {
  auto list = [](std::vector<pack::ComponentListItem> items, Bytes trailing = {}) {
    pack::ComponentListSpec plan;
    plan.items = std::move(items);
    plan.trailing = std::move(trailing);
    return pack::BuildComponentList(plan);
  };
  // The count at offset 76 lies before the summed bytes, which start at 80, so the checksum still
  // holds and the count itself is refused.
  auto withCount = [](Bytes b, uint32_t count) {
    pack::SetU32(b, 76, count);
    return b;
  };
  auto changed = [](Bytes b, size_t at, uint8_t x) {
    b[at] ^= x;
    return b;
  };
  // The last `n` bytes cut off, the checksum made right again.
  auto cut = [](Bytes b, size_t n) {
    b.resize(b.size() - n);
    // With the old sum a cut list would stop at kBadHeader and never reach the record checks. At
    // least 80 bytes must remain, or the unsigned length wraps.
    pack::SetU32(b, 56, InxByteSum(b.data() + 80, b.size() - 80));
    return b;
  };
  Bytes empty = list({});
  // Ten bytes that belong to no record: changing the one at 85 shows that the checksum covers them
  // even with a count of 0.
  Bytes padded = list({}, Bytes(10, 0x55));
  Bytes one = list({Item("a.dll")});
  // The owner text is compared on its 32 characters; the rest of its field
  // is not examined.
  Bytes ownerTail = changed(empty, 6 + 32, 'X');

  // The list "one" is 80 + 40 + 6 bytes long, so cutting 6 + 1 leaves 39 of the 40 fixed bytes.
  // The limit on a name is on the text before its terminator, not on the stated length: a stated
  // 300 passes, 260 real characters fail.
  struct Case {
    const char* what;
    Bytes file;
    ComponentListFinding finding;
    size_t entries;
  } cases[] = {
      {"header alone, count 0", empty, ComponentListFinding::kOk, 0},
      {"header alone, count 1", withCount(empty, 1), ComponentListFinding::kRecordOverrun, 0},
      {"count beyond any file", withCount(one, 0xFFFFFFFF), ComponentListFinding::kRecordOverrun,
       0},
      {"79 bytes", Bytes(empty.begin(), empty.end() - 1), ComponentListFinding::kTooShort, 0},
      {"one stored byte changed, count 0", changed(padded, 85, 0x01),
       ComponentListFinding::kBadHeader, 0},
      {"magic", changed(empty, 3, 0x20), ComponentListFinding::kBadHeader, 0},
      {"version byte", changed(empty, 5, 0x02), ComponentListFinding::kBadHeader, 0},
      {"owner text", changed(empty, 6 + 31, 0x20), ComponentListFinding::kBadHeader, 0},
      {"owner field after 32 characters", ownerTail, ComponentListFinding::kOk, 0},
      {"checksum", changed(one, 56, 0x01), ComponentListFinding::kBadHeader, 0},
      {"name runs past the end", cut(list({Item("a.dll", 1, 40)}), 1),
       ComponentListFinding::kRecordOverrun, 0},
      {"fixed part runs past the end", cut(one, 6 + 1), ComponentListFinding::kRecordOverrun, 0},
      {"second record cut", cut(list({Item("a.dll"), Item("b.dll")}), 1),
       ComponentListFinding::kRecordOverrun, 0},
      {"name without terminator", list({Item("abc", 1, 3)}), ComponentListFinding::kRecordOverrun,
       0},
      {"name of 260 characters", list({Item(std::string(260, 'n'))}),
       ComponentListFinding::kRecordOverrun, 0},
      {"terminator inside a longer stated length", list({Item("a.dll", 1, 300)}),
       ComponentListFinding::kOk, 1},
      {"empty name", list({Item("", 1)}), ComponentListFinding::kRecordOverrun, 0},
      {"name length 0", list({Item("", 1, 0)}), ComponentListFinding::kRecordOverrun, 0},
      {"folder in the name", list({Item("sub\\a.dll")}), ComponentListFinding::kRecordOverrun, 0},
      {"slash in the name", list({Item("../a.dll")}), ComponentListFinding::kRecordOverrun, 0},
      {"drive in the name", list({Item("c:a.dll")}), ComponentListFinding::kRecordOverrun, 0},
      {"dot dot", list({Item("..")}), ComponentListFinding::kRecordOverrun, 0},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(c.file);
    EXPECT_EQ(d.finding, c.finding) << c.what;
    if (d.finding == ComponentListFinding::kOk) EXPECT_EQ(d.entries.size(), c.entries) << c.what;
  }
}

// ---- Component section ----------------------------------------------------

struct Section {
  // The section refers to bytes inside this vector, so it is usable only while the vector lives
  // unchanged in size. Moving the pair keeps the buffer; a copy's section would still point into
  // the first one's bytes.
  Bytes file;
  ComponentSection section;
};

Section Locate(const pack::ComponentSectionSpec& plan, uint32_t entryCount = 0) {
  pack::UpdateIndexSpec frame;
  frame.entryCount = entryCount;
  Section s{pack::BuildComponentIndex(frame, plan), {}};
  EXPECT_TRUE(LocateComponentRecord(ByteView(s.file.data(), s.file.size()), &s.section));
  return s;
}

TEST(ComponentSection, RecordAfterTheVersionBlockAndItsChecksum) {
  pack::ComponentSectionSpec plan;
  plan.componentVersion = 0x01020304;
  plan.descriptorParts = {0, 5, 1500};
  plan.patchBases = {3, 9};
  plan.signature = Bytes(256, 0xAB);
  // Each index entry puts 16 bytes ahead of the record, so two of them move it from 60 to 92.
  for (uint32_t n : {0u, 2u}) {
    Section s = Locate(plan, n);
    ByteView file(s.file.data(), s.file.size());
    EXPECT_EQ(s.section.recordOffset, 60u + 16 * n);
    EXPECT_EQ(s.section.record.componentVersion.get(), 0x01020304u);
    EXPECT_EQ(s.section.record.descriptorCount.get(), 3u);
    EXPECT_TRUE(ComponentRecordChecksumMatches(file, s.section));
    ByteView bases, rest, signature;
    uint32_t k = 0;
    ASSERT_TRUE(LocatePatchBases(s.section, &bases, &k, &rest));
    EXPECT_EQ(k, 2u);
    EXPECT_TRUE(PatchBaseSelected(bases, k, false, 7, 9));
    ASSERT_TRUE(LocateSignature(rest, &signature));
    EXPECT_EQ(signature.size(), 256u);
    EXPECT_EQ(signature.end(), file.end());

    // Only the last 1,024 bytes count: a change before them is not seen.
    Bytes early = s.file;
    // This byte is in the first descriptor. From the record's start to the end of the file there
    // are 1,934 bytes, so the last 1,024 begin 910 bytes in, well after the 44 used here.
    early[s.section.recordOffset + 4 + 40] ^= 1;
    EXPECT_TRUE(ComponentRecordChecksumMatches(ByteView(early.data(), early.size()), s.section));
    Bytes late = s.file;
    late[late.size() - 1] ^= 1;
    EXPECT_FALSE(ComponentRecordChecksumMatches(ByteView(late.data(), late.size()), s.section));
  }
}

TEST(ComponentSection, WalksFailWhereTheFileEnds) {
  pack::ComponentSectionSpec plan;
  plan.descriptorParts = {8};
  plan.patchBases = {1, 2, 3};
  plan.signature = Bytes(16, 1);
  Section whole = Locate(plan);
  // The record takes 36 bytes, then come 35 + 8 for the descriptor, 12 for the base list head, 3 *
  // 4 for the bases, 12 for the signature head and 16 for the signature. Each cut falls one byte
  // short of the end of a part.
  size_t recordEnd = whole.section.recordOffset + 36;
  // Cut points: inside the record, the descriptor, its variable part, the
  // base list head, the bases, the signature head, the signature.
  for (size_t keep :
       {recordEnd - 1, recordEnd + 34, recordEnd + 42, recordEnd + 43 + 11,
        recordEnd + 43 + 12 + 11, recordEnd + 43 + 24 + 11, recordEnd + 43 + 24 + 12 + 15}) {
    Bytes cut(whole.file.begin(), whole.file.begin() + keep);
    ComponentSection section;
    ByteView file(cut.data(), cut.size());
    bool located = LocateComponentRecord(file, &section);
    ByteView bases, rest, signature;
    uint32_t k = 0;
    // The chain stops at the first step that fails, so no later step uses a result that was not
    // filled in.
    bool walked = located && LocatePatchBases(section, &bases, &k, &rest) &&
                  LocateSignature(rest, &signature);
    EXPECT_FALSE(walked) << keep;
  }
  // A signature length larger than the bytes left.
  plan.signatureLength = 17;
  // 16 signature bytes are present and 17 stated. The bases must still be found, so the refusal
  // comes from the signature step alone.
  Section longer = Locate(plan);
  ByteView bases, rest, signature;
  uint32_t k = 0;
  ASSERT_TRUE(LocatePatchBases(longer.section, &bases, &k, &rest));
  EXPECT_FALSE(LocateSignature(rest, &signature));
}

TEST(PatchDecision, WindowOfAManagedInstallation) {
  Bytes stored;
  for (uint32_t v : {5u, 6u, 7u, 8u}) pack::PutU32(stored, v);
  // PatchBaseSelected takes the bases in their scrambled form, so the plain numbers are scrambled
  // as one array first.
  InxScramble(stored.data(), stored.size());
  ByteView bases(stored.data(), stored.size());
  // A managed installation may patch only from the last "window" bases: with 2 those are 7 and 8,
  // so 6 is refused, and with 0 there are none. An unmanaged one ignores the window. A window
  // above the count means all the bases; 4 - 0xFFFFFFFF in 32 bits would wrap to 5 and skip them
  // all.
  struct Case {
    bool managed;
    uint32_t window;
    uint32_t installed;
    bool applies;
  } cases[] = {
      {true, 2, 6, false}, {true, 2, 7, true},   {true, 2, 8, true},          {false, 2, 6, true},
      {false, 2, 5, true}, {true, 7, 5, true},   {true, 0, 8, false},         {true, 4, 5, true},
      {true, 3, 5, false}, {false, 7, 4, false}, {true, 0xFFFFFFFF, 5, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PatchBaseSelected(bases, 4, c.managed, c.window, c.installed), c.applies)
        << c.managed << " " << c.window << " " << c.installed;
  EXPECT_FALSE(PatchBaseSelected(ByteView(), 0, false, 7, 0));
}

}  // namespace
}  // namespace vorq
