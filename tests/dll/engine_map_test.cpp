// The engine map exports through the loaded DLL, on real folders.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "enginemap/engine_map_format.h"
#include "support/test_support.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

// Drives the two engine map exports on temporary folders: one call writes the map and makes the
// engine folders, the other answers with the current engine folder. Tests call set first or write
// map bytes themselves, then check the result through Current, the decoded entries and the folders
// on disk. The status argument starts from a marker value that must survive both success and
// failure, so the return value alone carries the outcome.
constexpr unsigned kUntouched = 0xDEADBEEF;

// Members initialise in declaration order: product and map need dir, and set and get need dll, so
// reordering them would use objects not yet built.
class EngineMapExports : public ::testing::Test {
 protected:
  LoadedDll dll;
  TempDir dir;
  std::wstring product = dir.Sub(L"product");
  std::wstring map = Join(product, L"engnmap.dat");
  SetEngnMapLocationInfoFn set = dll.Get<SetEngnMapLocationInfoFn>("SetEngnMapLocationInfo");
  GetEngnMapCurrentEngineLocationFn get =
      dll.Get<GetEngnMapCurrentEngineLocationFn>("GetEngnMapCurrentEngineLocation");

  void SetUp() override {
    ASSERT_NE(set, nullptr);
    ASSERT_NE(get, nullptr);
  }

  // The current engine folder, or "(failed)".
  std::wstring Current(int32_t capacity = 260) {
    // The buffer has at least one element even for a capacity of zero or less. The '#' filling
    // holds no terminator, so the text read back ends where the export put one.
    std::vector<wchar_t> buffer(capacity > 0 ? capacity : 1, L'#');
    unsigned status = kUntouched;
    int ok = get(product.c_str(), 7, buffer.data(), capacity, &status);
    EXPECT_EQ(status, kUntouched);
    return ok ? std::wstring(buffer.data()) : L"(failed)";
  }

  std::vector<EngineMapEntry> Entries() {
    Bytes b = ReadFileBytes(map);
    EngineMapHeader header;
    std::vector<EngineMapEntry> entries;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. Callers therefore check the entry count before indexing.
    EXPECT_EQ(DecodeEngineMap(b.data(), b.size(), &header, &entries), EngineMapDefect::kNone);
    return entries;
  }
};

TEST_F(EngineMapExports, FreshMapPutsEverythingUnderTheProduct) {
  unsigned status = kUntouched;
  ASSERT_EQ(set(product.c_str(), 0, nullptr, nullptr, &status), 1);
  EXPECT_EQ(status, kUntouched);
  EXPECT_EQ(ListFolder(Join(product, L"engine")),
            (std::vector<std::wstring>{L"engine0", L"engine1", L"engine2"}));
  // 3180 bytes in all for a map with one entry.
  EXPECT_EQ(ReadFileBytes(map).size(), 68u + 3112u);
  std::vector<EngineMapEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EngineMapEntry fresh = FreshEngineMapEntry();
  // Compares whole entries byte for byte, so whatever lies behind the terminators of the text
  // fields must match too.
  EXPECT_EQ(std::memcmp(&entries[0], &fresh, sizeof fresh), 0);
  EXPECT_EQ(Current(), product + L"\\engine\\engine1");
}

TEST_F(EngineMapExports, EmptyFolderTextsMeanTheProduct) {
  // An empty engine root stands for productFolder, in the map and for the
  // folders made now alike, never for the current directory.
  unsigned status = kUntouched;
  ASSERT_EQ(set(product.c_str(), 0, L"", L"", &status), 1);
  EXPECT_EQ(ListFolder(Join(product, L"engine")),
            (std::vector<std::wstring>{L"engine0", L"engine1", L"engine2"}));
  EXPECT_EQ(Current(), product + L"\\engine\\engine1");
}

TEST_F(EngineMapExports, CurrentEngineUnderTheLocationWhileFoldersGoUnderTheRoot) {
  // The location is only a path and is not created, while the root exists before the call.
  std::wstring location = dir / L"loc", root = dir.Sub(L"root");
  unsigned status = kUntouched;
  // The trailing backslash is deliberate: the folders must still land in root\engine, and the map
  // must keep the text exactly as passed.
  ASSERT_EQ(set(product.c_str(), 0, location.c_str(), (root + L"\\").c_str(), &status), 1);
  EXPECT_EQ(status, kUntouched);
  EXPECT_EQ(ListFolder(Join(root, L"engine")),
            (std::vector<std::wstring>{L"engine0", L"engine1", L"engine2"}));
  EXPECT_FALSE(Exists(location));
  EXPECT_FALSE(Exists(Join(product, L"engine")));
  // The answer is composed from the map alone; the location does not exist on disk and the call
  // still succeeds.
  EXPECT_EQ(Current(), location + L"\\engine\\engine1");
  std::vector<EngineMapEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::string(entries[0].locationFolder), Narrow(location));
  EXPECT_EQ(std::string(entries[0].engineRootFolder), Narrow(root + L"\\"));
}

TEST_F(EngineMapExports, CapacityMustExceedTheLength) {
  // A null status makes set fail before it writes any map, so the next call starts from a fresh
  // product folder.
  ASSERT_EQ(set(product.c_str(), 0, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(Exists(map));
  unsigned status = kUntouched;
  ASSERT_EQ(set(product.c_str(), 0, nullptr, nullptr, &status), 1);
  std::wstring folder = product + L"\\engine\\engine1";
  int32_t length = static_cast<int32_t>(folder.size());
  // The length leaves out the terminator, so a capacity equal to it is one character short.
  EXPECT_EQ(Current(length), L"(failed)");
  EXPECT_EQ(Current(length + 1), folder);
}

TEST_F(EngineMapExports, FolderLongerThanAPathFailsWhateverTheCapacity) {
  // A location of 250 characters: with "\engine\engine1" the folder passes a
  // path's 260 characters, although each part fits.
  std::wstring location = L"C:\\" + std::wstring(247, L'l');
  unsigned status = kUntouched;
  ASSERT_EQ(set(product.c_str(), 0, location.c_str(), nullptr, &status), 1);
  EXPECT_EQ(Current(260), L"(failed)");
  EXPECT_EQ(Current(2000), L"(failed)");
  // 3 + 240 characters plus the 15 of "\engine\engine1" give 258, or 259 with the terminator,
  // which fits in 260. The longer location gave 250 + 15 = 265.
  std::wstring shorter = L"C:\\" + std::wstring(240, L'l');
  ASSERT_EQ(set(product.c_str(), 0, shorter.c_str(), nullptr, &status), 1);
  EXPECT_EQ(Current(2000), shorter + L"\\engine\\engine1");
  EXPECT_EQ(status, kUntouched);
}

TEST_F(EngineMapExports, MapOfTheWrongLengthIsRefusedEvenWithItsChecksumRight) {
  unsigned status = kUntouched;
  ASSERT_EQ(set(product.c_str(), 0, nullptr, nullptr, &status), 1);
  Bytes good = ReadFileBytes(map);
  // Each round starts from the good bytes again, so the file is one byte too long, then one byte
  // too short.
  for (int delta : {+1, -1}) {
    Bytes b = good;
    if (delta > 0)
      b.push_back(0);
    else
      b.pop_back();
    WriteFileBytes(map, b);
    EXPECT_EQ(Current(), L"(failed)") << delta;
    // An unreadable map is not replaced.
    EXPECT_EQ(set(product.c_str(), 0, nullptr, nullptr, &status), 0);
    EXPECT_EQ(ReadFileBytes(map), b);
  }
  // A map that names no entry with key 0 has no current engine.
  EngineMapEntry other = FreshEngineMapEntry();
  other.key = 3;
  // The same encoder builds a map whose only entry has key 3. Set refuses it as well instead of
  // adding the missing entry.
  WriteFileBytes(map, EncodeEngineMap(&other, 1));
  EXPECT_EQ(Current(), L"(failed)");
  EXPECT_EQ(set(product.c_str(), 0, nullptr, nullptr, &status), 0);
  EXPECT_EQ(status, kUntouched);
}

TEST_F(EngineMapExports, SecondCallKeepsSlotsAndReplacesTheFolderTexts) {
  // The entry to be kept stands second, so code that simply took the first one would fail here.
  EngineMapEntry entries[2] = {FreshEngineMapEntry(), FreshEngineMapEntry()};
  entries[0].key = 4;
  EngineMapEntry& e = entries[1];
  SetFieldText(e.locationFolder, sizeof e.locationFolder, "C:\\old-location");
  SetFieldText(e.engineRootFolder, sizeof e.engineRootFolder, "C:\\old-root");
  SetFieldText(e.engineSubfolder.name, sizeof e.engineSubfolder.name, "eng\xC3\xA9");
  e.engineSubfolder.selector = 9;
  // Slot number and selector differ on purpose: slot 1 is "b", while the slot with selector 1 is
  // "c". The final check on Current tells the two apart.
  const uint32_t selectors[3] = {0, 2, 1};
  const char* names[3] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    e.slots[i].selector = selectors[i];
    SetFieldText(e.slots[i].name, sizeof e.slots[i].name, names[i]);
  }
  WriteFileBytes(map, EncodeEngineMap(entries, 2));

  std::wstring root = dir.Sub(L"root");
  unsigned status = kUntouched;
  ASSERT_EQ(set(product.c_str(), 0, nullptr, root.c_str(), &status), 1);
  EXPECT_EQ(status, kUntouched);
  std::vector<EngineMapEntry> after = Entries();
  ASSERT_EQ(after.size(), 1u);  // the entry with key 4 is dropped
  EngineMapEntry expected = e;
  // A null location clears the stored one. The whole field is zeroed because the memcmp would also
  // find remains of "C:\old-location" behind a terminator.
  std::memset(expected.locationFolder, 0, sizeof expected.locationFolder);
  SetFieldText(expected.engineRootFolder, sizeof expected.engineRootFolder, Narrow(root).c_str());
  EXPECT_EQ(std::memcmp(&after[0], &expected, sizeof expected), 0);
  // The subfolder name is UTF-8 in the map; the folders exist under the root.
  std::wstring sub = Join(root, L"eng\u00e9");
  EXPECT_EQ(ListFolder(sub), (std::vector<std::wstring>{L"a", L"b", L"c"}));
  // Slot 1 ("b") has selector 2: under the root.
  EXPECT_EQ(Current(), sub + L"\\b");
}

}  // namespace
}  // namespace vorq::test
