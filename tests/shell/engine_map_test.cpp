/*
 * Tests the engine map, a file of entries from which the folders of the engine slots are composed:
 * a base folder, the subfolder and the slot's name. An update reads its entry, lets
 * RotateEngineSlots work out the folder to build in and the switched entry, and makes the switch
 * effective by storing that entry. Slot 1 is the current engine and slot 2 the next one. Damaged
 * maps and unusable entries have to be refused without touching the file.
 */
#include "enginemap/engine_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

namespace vorq {
namespace {

using test::Join;
using test::TempDir;

std::wstring Folder(const std::wstring& map, const std::wstring& product, uint32_t slot) {
  wchar_t out[260];
  return EngineFolder(map.c_str(), product.c_str(), slot, out, 260) ? out : L"(failed)";
}

class EngineMapShell : public ::testing::Test {
 protected:
  TempDir dir;
  std::wstring product = dir.Sub(L"product");
  std::wstring map = Join(product, L"engnmap.dat");
  std::wstring location = dir / L"L";
  std::wstring root = dir / L"R";

  // Location and root get different folders, so the start of a composed path, L or R, tells which
  // of the two was chosen.
  EngineMapEntry Fresh() {
    EngineMapEntry e = FreshEngineMapEntry();
    SetFieldText(e.locationFolder, sizeof e.locationFolder, test::Narrow(location).c_str());
    SetFieldText(e.engineRootFolder, sizeof e.engineRootFolder, test::Narrow(root).c_str());
    return e;
  }
};

TEST_F(EngineMapShell, TwoSwitchesThenTheFormerCurrentIsRebuiltUnderTheRoot) {
  EngineMapEntry entry = Fresh();
  ASSERT_TRUE(PutEngineMapEntry(map.c_str(), 0, entry));
  EXPECT_EQ(Folder(map, product, 1), location + L"\\engine\\engine1");

  // The names go round in the order engine2, engine0, engine1. After the second switch slot 2
  // still points to engine1 under L, yet the third switch builds it under R, so from then on all
  // of the engines listed here lie under the root.
  struct Step {
    const wchar_t* next;     // where the switch builds the new engine
    const wchar_t* current;  // the current engine after the switch
    const wchar_t* nextAfter;
  } steps[] = {
      {L"R\\engine\\engine2", L"R\\engine\\engine2", L"R\\engine\\engine0"},
      {L"R\\engine\\engine0", L"R\\engine\\engine0", L"L\\engine\\engine1"},
      // Slot 2 names engine1 with selector 1; the update builds it under the
      // root and the switch records selector 2.
      {L"R\\engine\\engine1", L"R\\engine\\engine1", L"R\\engine\\engine2"},
  };
  for (const Step& s : steps) {
    // Each round starts from the entry on disk, so it also proves that the previous switch was
    // stored completely.
    ASSERT_TRUE(GetEngineMapEntry(map.c_str(), 0, &entry));
    wchar_t next[260];
    EngineMapEntry switched;
    // Starts as a failure, so success has to write kNone explicitly.
    EngineFolderFailure why = EngineFolderFailure::kOther;
    ASSERT_TRUE(RotateEngineSlots(entry, product.c_str(), next, 260, &switched, &why));
    EXPECT_EQ(why, EngineFolderFailure::kNone);
    EXPECT_EQ(std::wstring(next), dir / s.next);
    // Until this call the map still names the former engine; RotateEngineSlots only fills in
    // switched.
    ASSERT_TRUE(PutEngineMapEntry(map.c_str(), 0, switched));
    EXPECT_EQ(Folder(map, product, 1), dir / s.current);
    EXPECT_EQ(Folder(map, product, 2), dir / s.nextAfter);
  }
  ASSERT_TRUE(GetEngineMapEntry(map.c_str(), 0, &entry));
  EXPECT_EQ(entry.slots[1].selector, 2u);
  EXPECT_STREQ(entry.slots[1].name, "engine1");
}

TEST_F(EngineMapShell, PutReplacesTheFirstMatchOrAppends) {
  EngineMapEntry a = Fresh(), b = Fresh(), c = Fresh();
  a.key = 0;
  b.key = 5;
  // The changed name tells c from a, which was stored under the same key. c must take over the
  // first place while b keeps the second.
  SetFieldText(c.slots[1].name, sizeof c.slots[1].name, "replaced");
  ASSERT_TRUE(PutEngineMapEntry(map.c_str(), 0, a));
  ASSERT_TRUE(PutEngineMapEntry(map.c_str(), 5, b));
  ASSERT_TRUE(PutEngineMapEntry(map.c_str(), 0, c));
  OwnedArray<EngineMapEntry> read;
  ASSERT_TRUE(ReadEngineMap(map.c_str(), &read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(std::memcmp(&read[0], &c, sizeof c), 0);
  EXPECT_EQ(std::memcmp(&read[1], &b, sizeof b), 0);
  // The file is 68 bytes plus 3112 for each entry, here 6292. A third entry appended by mistake
  // would show in the size.
  EXPECT_EQ(test::ReadFileBytes(map).size(), 68u + 2 * 3112u);

  // An unreadable map is neither read nor overwritten.
  test::Bytes damaged = test::ReadFileBytes(map);
  // Offset 100 lies 32 bytes into the first entry, behind the 68 bytes at the front, so damage to
  // the entries is detected too.
  damaged[100] ^= 1;
  test::WriteFileBytes(map, damaged);
  EXPECT_FALSE(PutEngineMapEntry(map.c_str(), 0, a));
  EXPECT_EQ(test::ReadFileBytes(map), damaged);
}

TEST_F(EngineMapShell, WriteLeavesTheCallersEntriesPlain) {
  EngineMapEntry entries[2] = {Fresh(), Fresh()};
  EngineMapEntry copy[2] = {entries[0], entries[1]};
  ASSERT_TRUE(WriteEngineMap(map.c_str(), entries, 2, nullptr));
  EXPECT_EQ(std::memcmp(entries, copy, sizeof entries), 0);
  // A null array with a count of 0 is a valid empty map. Reading it succeeds without an
  // allocation, whereas an absent file is a failure.
  ASSERT_TRUE(WriteEngineMap(map.c_str(), nullptr, 0, nullptr));
  OwnedArray<EngineMapEntry> read;
  ASSERT_TRUE(ReadEngineMap(map.c_str(), &read));
  EXPECT_EQ(read.size(), 0u);
  EXPECT_EQ(read.data(), nullptr);
  EXPECT_FALSE(ReadEngineMap((dir / L"absent.dat").c_str(), &read));
}

TEST_F(EngineMapShell, FolderCompositionRefusals) {
  wchar_t out[260];
  // Each case spoils one thing in a fresh entry. A slot number out of range or an empty part gives
  // kOther; text that is unterminated or too long to convert gives kConversion. The lambdas
  // capture nothing, which lets them convert to the plain function pointer.
  struct Case {
    const char* what;
    void (*edit)(EngineMapEntry&);
    const wchar_t* productFolder;
    uint32_t slot;
    EngineFolderFailure why;
  } cases[] = {
      {"slot 3", [](EngineMapEntry&) {}, L"C:\\p", 3, EngineFolderFailure::kOther},
      {"empty subfolder", [](EngineMapEntry& e) { e.engineSubfolder.name[0] = 0; }, L"C:\\p", 1,
       EngineFolderFailure::kOther},
      {"empty slot name", [](EngineMapEntry& e) { e.slots[1].name[0] = 0; }, L"C:\\p", 1,
       EngineFolderFailure::kOther},
      {"empty product behind an empty location", [](EngineMapEntry&) {}, L"", 0,
       EngineFolderFailure::kOther},
      {"unterminated slot name",
       [](EngineMapEntry& e) { std::memset(e.slots[1].name, 'a', sizeof e.slots[1].name); },
       L"C:\\p", 1, EngineFolderFailure::kConversion},
      {"root longer than a path",
       [](EngineMapEntry& e) { std::memset(e.engineRootFolder, 'r', 300); }, L"C:\\p", 0,
       EngineFolderFailure::kConversion},
  };
  for (const Case& c : cases) {
    EngineMapEntry e = FreshEngineMapEntry();
    c.edit(e);
    EngineFolderFailure why = EngineFolderFailure::kNone;
    EXPECT_FALSE(ComposeEngineFolder(e, c.productFolder, c.slot, out, 260, &why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
  // Bases and subfolder names that end in a backslash get no second one.
  EngineMapEntry e = FreshEngineMapEntry();
  SetFieldText(e.engineSubfolder.name, sizeof e.engineSubfolder.name, "eng\\");
  // The fresh entry has no location folder, so slot 0 falls back on the product folder as its
  // base.
  ASSERT_TRUE(ComposeEngineFolder(e, L"C:\\p\\", 0, out, 260));
  EXPECT_STREQ(out, L"C:\\p\\eng\\engine0");
}

TEST_F(EngineMapShell, EnsureFolderCreatesOnceAndRefusesAFile) {
  EXPECT_TRUE(EnsureFolder(product.c_str(), "new"));
  EXPECT_TRUE(EnsureFolder(product.c_str(), "new"));
  EXPECT_TRUE(test::Exists(Join(product, L"new")));
  test::WriteFileText(Join(product, L"plain"), "x");
  // A file of that name is in the way, so the existence of the name alone must not count as
  // success.
  EXPECT_FALSE(EnsureFolder(product.c_str(), "plain"));
  EXPECT_FALSE(EnsureFolder(product.c_str(), std::string(260, 'n').c_str()));
}

}  // namespace
}  // namespace vorq
