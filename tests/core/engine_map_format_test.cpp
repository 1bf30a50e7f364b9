/*
 * Pins the stored form of an engine map down to single bytes: a 68-byte header followed by
 * 3112-byte entries that are scrambled in the file. The expected files are assembled by PlainEntry
 * and StoredMap without the encoder, so a mistake shared by encoder and decoder still shows.
 * Decoding is tried both in one call and through EngineMapReader, which takes the header first and
 * then whole entries in order. The last tests leave the file form and follow an entry's three
 * slots through repeated engine switches, then the text helpers that fill its fields.
 */
#include "enginemap/engine_map_format.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "inx/inx_scramble.h"
#include "pack_bytes.h"

namespace vorq {
namespace {

using pack::Bytes;

// One entry laid out field by field at its documented offsets, plain.
Bytes PlainEntry(uint32_t key, const std::string& location, const std::string& root,
                 const std::string names[4], const uint32_t selectors[4]) {
  // Four bytes of key, two folders of 1024, four selector and name pairs of 264 and four closing
  // bytes make 3112, so a wrong width would shift the fields after it.
  Bytes b;
  pack::PutU32(b, key);
  pack::PutFixedText(b, location, 1024);
  pack::PutFixedText(b, root, 1024);
  // Pair 0 lands at offset 2052, the engineSubfolder; pairs 1 to 3 land at 2316, 2580 and 2844,
  // the three slots.
  for (int i = 0; i < 4; ++i) {
    pack::PutU32(b, selectors[i]);
    pack::PutFixedText(b, names[i], 260);
  }
  pack::PutU32(b, 0);
  return b;
}

// A stored map built without the codec: header, zero, count, scrambled entries.
Bytes StoredMap(const Bytes& plainEntries, uint32_t count) {
  // The checksum is taken over the scrambled bytes, so scrambling has to come before InxByteSum.
  Bytes stored = plainEntries;
  InxScramble(stored.data(), stored.size());
  Bytes b = {'E', 'N', 'G', 'M', 1, 1};
  // The owner text has 32 characters and its field starts at byte 6, so the terminator falls on
  // byte 38; the damage cases below rely on that.
  pack::PutFixedText(b, "Orvanelkin Technologies (P) Ltd.", 50);
  pack::PutU32(b, InxByteSum(stored.data(), stored.size()));
  pack::PutU32(b, 0);
  pack::PutU32(b, count);
  b.insert(b.end(), stored.begin(), stored.end());
  return b;
}

const std::string kNames[4] = {"engine", "engine0", "engine1", "engine2"};
// Selector 2 puts a slot under the engine root and 1 under the location folder, so in a fresh map
// only the middle slot, the current one, lies under the location folder.
const uint32_t kFreshSelectors[4] = {0, 2, 1, 2};

TEST(EngineMapFormat, FieldsSitAtTheirOffsets) {
  EXPECT_EQ(offsetof(EngineMapHeader, frame), 0u);
  EXPECT_EQ(offsetof(InxHeader, versionMajor), 4u);
  EXPECT_EQ(offsetof(InxHeader, owner), 6u);
  EXPECT_EQ(offsetof(InxHeader, checksum), 56u);
  EXPECT_EQ(offsetof(EngineMapHeader, reserved), 60u);
  EXPECT_EQ(offsetof(EngineMapHeader, count), 64u);
  EXPECT_EQ(offsetof(EngineMapEntry, locationFolder), 4u);
  EXPECT_EQ(offsetof(EngineMapEntry, engineRootFolder), 1028u);
  EXPECT_EQ(offsetof(EngineMapEntry, engineSubfolder), 2052u);
  EXPECT_EQ(offsetof(EngineMapEntry, slots), 2316u);
  EXPECT_EQ(offsetof(EngineMapEntry, reserved), 3108u);
  EXPECT_EQ(EngineMapFileLength(2), 68u + 2 * 3112u);
}

TEST(EngineMapFormat, FreshEntryEncodesToTheDocumentedBytes) {
  EngineMapEntry fresh = FreshEngineMapEntry();
  Bytes expected = StoredMap(PlainEntry(0, "", "", kNames, kFreshSelectors), 1);
  Bytes encoded = EncodeEngineMap(&fresh, 1);
  EXPECT_EQ(encoded, expected);

  EngineMapHeader header;
  std::vector<EngineMapEntry> entries;
  ASSERT_EQ(DecodeEngineMap(expected.data(), expected.size(), &header, &entries),
            EngineMapDefect::kNone);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::memcmp(&entries[0], &fresh, sizeof fresh), 0);
}

TEST(EngineMapFormat, EncodesTheExtraEntryAfterTheOthers) {
  uint32_t selectors[4] = {7, 1, 2, 0};
  const std::string names[4] = {"eng\xC3\xA9", "a", "b", "c"};
  Bytes first = PlainEntry(5, "L:\\loc", "R:\\root", names, selectors);
  Bytes second = PlainEntry(0, "", "", kNames, kFreshSelectors);
  EngineMapEntry entries[2];
  std::memcpy(&entries[0], first.data(), sizeof(EngineMapEntry));
  std::memcpy(&entries[1], second.data(), sizeof(EngineMapEntry));

  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  Bytes expected = StoredMap(both, 2);
  Bytes out(expected.size());
  // One entry plus the extra one makes a count of 2 and 68 + 2 * 3112 = 6292 bytes; a buffer of
  // 6291 is refused below.
  ASSERT_TRUE(EncodeEngineMapInto(&entries[0], 1, &entries[1], out.data(), out.size()));
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(EncodeEngineMapInto(&entries[0], 1, &entries[1], out.data(), out.size() - 1));
  // The caller's entries are not scrambled by encoding.
  EXPECT_EQ(std::memcmp(&entries[0], first.data(), sizeof(EngineMapEntry)), 0);
}

TEST(EngineMapFormat, EmptyMapIsItsHeaderWithChecksumZero) {
  Bytes empty = EncodeEngineMap(nullptr, 0);
  ASSERT_EQ(empty.size(), 68u);
  // No entry bytes are summed, so the checksum is 0, and a null entry pointer is accepted with a
  // count of 0.
  EXPECT_EQ(pack::GetU32(empty, 56), 0u);
  EXPECT_EQ(pack::GetU32(empty, 64), 0u);
  EngineMapHeader header;
  std::vector<EngineMapEntry> entries;
  EXPECT_EQ(DecodeEngineMap(empty.data(), empty.size(), &header, &entries), EngineMapDefect::kNone);
  EXPECT_TRUE(entries.empty());
}

TEST(EngineMapFormat, RejectsEachDamage) {
  const Bytes good = StoredMap(PlainEntry(0, "", "", kNames, kFreshSelectors), 1);
  // Each row damages its own copy of a valid 3180-byte file. A count of 2 would need 6292 bytes.
  // The owner rows hit the first character, the last one and the terminator, so neither a shorter
  // nor a longer name passes.
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    EngineMapDefect defect;
  } cases[] = {
      // The checksum still matches the entries: the length alone refuses it.
      {"one byte more", [](Bytes& b) { b.push_back(0); }, EngineMapDefect::kLength},
      {"one byte less", [](Bytes& b) { b.pop_back(); }, EngineMapDefect::kLength},
      {"count off", [](Bytes& b) { pack::SetU32(b, 64, 2); }, EngineMapDefect::kLength},
      {"huge count", [](Bytes& b) { pack::SetU32(b, 64, 0xFFFFFFFF); }, EngineMapDefect::kLength},
      {"header cut", [](Bytes& b) { b.resize(67); }, EngineMapDefect::kShortHeader},
      {"magic", [](Bytes& b) { b[3] = 'X'; }, EngineMapDefect::kMagic},
      {"major", [](Bytes& b) { b[4] = 2; }, EngineMapDefect::kVersion},
      {"minor", [](Bytes& b) { b[5] = 0; }, EngineMapDefect::kVersion},
      {"owner", [](Bytes& b) { b[6] = 'o'; }, EngineMapDefect::kOwner},
      {"owner cut short", [](Bytes& b) { b[6 + 31] = 0; }, EngineMapDefect::kOwner},
      {"owner longer", [](Bytes& b) { b[6 + 32] = 'x'; }, EngineMapDefect::kOwner},
      {"checksum", [](Bytes& b) { b[56] ^= 1; }, EngineMapDefect::kChecksum},
      {"stored byte", [](Bytes& b) { b[68 + 100] ^= 0x10; }, EngineMapDefect::kChecksum},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.damage(b);
    EngineMapHeader header;
    std::vector<EngineMapEntry> entries;
    EXPECT_EQ(DecodeEngineMap(b.data(), b.size(), &header, &entries), c.defect) << c.what;
  }
}

// The reader fed as a file is read: the header, then the entries one block
// at a time. Parts of the wrong size, or more entries than the count, are
// refused; a map whose entries have not all arrived does not finish.
TEST(EngineMapFormat, ReaderTakesTheEntriesBlockByBlock) {
  Bytes plain = PlainEntry(0, "C:\\loc", "", kNames, kFreshSelectors);
  Bytes two = plain;
  Bytes second = PlainEntry(7, "", "D:\\root", kNames, kFreshSelectors);
  two.insert(two.end(), second.begin(), second.end());
  const Bytes file = StoredMap(two, 2);
  const ByteView all(file.data(), file.size());
  ByteView head, first, rest;
  ASSERT_TRUE(all.Sub(0, 68, &head));
  ASSERT_TRUE(all.Sub(68, 3112, &first));
  ASSERT_TRUE(all.Sub(68 + 3112, 3112, &rest));

  EngineMapReader misfed;
  EXPECT_EQ(misfed.TakeHeader(ByteView(file.data(), 67), file.size()),
            EngineMapDefect::kShortHeader);
  // A refused header leaves the reader taking no entries, even from a block of the right size.
  EngineMapReader wrongLength;
  EXPECT_EQ(wrongLength.TakeHeader(head, file.size() - 1), EngineMapDefect::kLength);
  EngineMapEntry ignored[2];
  EXPECT_FALSE(wrongLength.TakeEntries(first, ignored));

  EngineMapReader reader;
  ASSERT_EQ(reader.TakeHeader(head, file.size()), EngineMapDefect::kNone);
  EXPECT_EQ(reader.count(), 2u);
  EngineMapEntry entries[2];
  // 3111 bytes is not a whole entry; the refusal consumes nothing, since the full first block is
  // still accepted next.
  EXPECT_FALSE(reader.TakeEntries(ByteView(first.data(), 3111), entries));
  ASSERT_TRUE(reader.TakeEntries(first, &entries[0]));
  EXPECT_FALSE(reader.done());
  // Finishing with one of two entries read reports kShortHeader, and the reader can still go on
  // afterwards.
  EXPECT_EQ(reader.Finish(), EngineMapDefect::kShortHeader);
  EXPECT_FALSE(reader.TakeEntries(ByteView(file.data() + 68, 2 * 3112), entries));
  ASSERT_TRUE(reader.TakeEntries(rest, &entries[1]));
  EXPECT_TRUE(reader.done());
  EXPECT_EQ(reader.Finish(), EngineMapDefect::kNone);
  EXPECT_FALSE(reader.TakeEntries(rest, entries));
  EXPECT_EQ(std::memcmp(&entries[0], plain.data(), plain.size()), 0);
  EXPECT_EQ(std::memcmp(&entries[1], second.data(), second.size()), 0);
}

TEST(EngineMapFormat, AcceptsBytesAfterTheOwnerTerminator) {
  Bytes b = StoredMap(PlainEntry(0, "", "", kNames, kFreshSelectors), 1);
  // Bytes 39 to 55 follow the terminator. The checksum covers only the entries, so it needs no
  // update here.
  for (size_t i = 6 + 33; i < 56; ++i) b[i] = 0xAB;
  EngineMapHeader header;
  std::vector<EngineMapEntry> entries;
  EXPECT_EQ(DecodeEngineMap(b.data(), b.size(), &header, &entries), EngineMapDefect::kNone);
}

std::string Slot(const EngineFolderRecord& r) {
  return std::to_string(r.selector.get()) + ":" + r.name;
}

TEST(EngineMapFormat, SwitchesRotateTheSlotsAndRebuildUnderTheRoot) {
  EngineMapEntry e = FreshEngineMapEntry();
  e.key = 9;
  SetFieldText(e.locationFolder, sizeof e.locationFolder, "L");
  SetFieldText(e.engineRootFolder, sizeof e.engineRootFolder, "R");

  // The fresh next slot lives under the root already.
  MoveNextSlotUnderRoot(&e);
  // A switch rotates the slots one place to the left: engine0, engine1, engine2 becomes engine1,
  // engine2, engine0. Slot 1 is the current engine and slot 2 the next one.
  EngineMapEntry once = SwitchedEngineMapEntry(e);
  EXPECT_EQ(Slot(once.slots[0]), "1:engine1");
  EXPECT_EQ(Slot(once.slots[1]), "2:engine2");
  EXPECT_EQ(Slot(once.slots[2]), "2:engine0");

  MoveNextSlotUnderRoot(&once);
  EngineMapEntry twice = SwitchedEngineMapEntry(once);
  EXPECT_EQ(Slot(twice.slots[0]), "2:engine2");
  EXPECT_EQ(Slot(twice.slots[1]), "2:engine0");
  EXPECT_EQ(Slot(twice.slots[2]), "1:engine1");

  // The former current engine, under the location folder, is rebuilt under
  // the root and stays there once it is current.
  MoveNextSlotUnderRoot(&twice);
  // The selector goes from 1 to 2 while the name stays. This has to happen before the switch, so
  // that the engine is already under the root when it reaches slot 1.
  EXPECT_EQ(Slot(twice.slots[2]), "2:engine1");
  EngineMapEntry thrice = SwitchedEngineMapEntry(twice);
  EXPECT_EQ(Slot(thrice.slots[1]), "2:engine1");

  for (const EngineMapEntry* x : {&once, &twice, &thrice}) {
    EXPECT_EQ(x->key, 9u);
    EXPECT_STREQ(x->locationFolder, "L");
    EXPECT_STREQ(x->engineRootFolder, "R");
    EXPECT_EQ(Slot(x->engineSubfolder), "0:engine");
  }
}

TEST(EngineMapFormat, FieldTextsKeepTheirTerminator) {
  char field[4];
  EXPECT_TRUE(SetFieldText(field, sizeof field, "abc"));
  EXPECT_TRUE(IsTerminated(field));
  // Four characters leave no room for the terminator in four bytes, so the call fails and leaves
  // the earlier text in place.
  EXPECT_FALSE(SetFieldText(field, sizeof field, "abcd"));
  EXPECT_STREQ(field, "abc");
  std::memset(field, 'x', sizeof field);
  EXPECT_FALSE(IsTerminated(field));
}

}  // namespace
}  // namespace vorq
