// Patch packages applied to real files: binary patches made by bsdiff and
// Gen index merges, the size checks around every entry, the skip list, and
// the packed files of an engine unpacked and packed again by its library.

#include "component/package.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/md5.h"
#include "common/status.h"
#include "component/component_list_format.h"
#include "inx_pack.h"
#include "merge/merge_update.h"
#include "package_pack.h"
#include "support/machine_state.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using pack::PackageEntryFor;
using test::Bytes;
using test::TempDir;

std::wstring BsdiffData(const wchar_t* name) {
  return test::ProgramFolder() + L"\\testdata\\bsdiff\\edited\\" + name;
}

// A binary change from bsdiff and a Gen index merge, each with the files it
// starts from and the file it must produce.
struct Fixture {
  Bytes oldBin = test::ReadFileBytes(BsdiffData(L"old.bin"));
  Bytes newBin = test::ReadFileBytes(BsdiffData(L"new.bin"));
  Bytes binPatch = test::ReadFileBytes(BsdiffData(L"patch.bin"));
  Bytes r1 = pack::MakeGenRecord(1, 41, 1), r4 = pack::MakeGenRecord(4, 70, 2),
        r7 = pack::MakeGenRecord(7, 50, 3), a5 = pack::MakeGenRecord(5, 44, 4);
  Bytes oldGen = pack::BuildGenFile({r1, r4, r7});
  Bytes newGen = pack::BuildGenFile({r1, a5, r7});
  Bytes genPatch = pack::BuildGenPatch({4}, 70, {a5});

  pack::PackageEntrySpec Binary(const std::string& name = "engine.bin", uint32_t flags = 0) const {
    return PackageEntryFor(name, 0, oldBin, newBin, binPatch, flags);
  }
  pack::PackageEntrySpec Gen(const std::string& name = "gnrec.inx") const {
    return PackageEntryFor(name, 1, oldGen, newGen, genPatch);
  }
};

struct Folders {
  TempDir source, target, work;
  std::wstring package = work / L"00000007_00000002_00000001.patch";
};

// A component list entry; its digest matters only for the files that are
// checked before the new engine's library is loaded.
ComponentEntry Listed(const std::string& name, uint32_t action = kComponentPresent,
                      const uint8_t* digest = nullptr) {
  ComponentEntry e{};
  e.action = action;
  std::strcpy(e.name, name.c_str());
  if (digest) std::memcpy(e.digest, digest, sizeof e.digest);
  return e;
}
// The list that has present every file the plan names.
std::vector<ComponentEntry> ListOf(const pack::PackageSpec& plan) {
  std::vector<ComponentEntry> list;
  for (const auto& e : plan.entries) list.push_back(Listed(e.name));
  return list;
}
PackageList View(const std::vector<ComponentEntry>& list, const uint8_t* libraryDigest = nullptr) {
  return {list.data(), static_cast<uint32_t>(list.size()), libraryDigest};
}

bool Apply(const Folders& f, const pack::PackageSpec& plan, unsigned* status,
           const SkipListNode* skip = nullptr, uint32_t mode = kPackageModeComponent,
           const std::vector<ComponentEntry>* list = nullptr,
           const uint8_t* libraryDigest = nullptr) {
  test::WriteFileBytes(f.package, pack::BuildPackage(plan));
  *status = 0xDEADBEEF;
  const std::vector<ComponentEntry> named = list ? *list : ListOf(plan);
  return ApplyPackage(7, mode, 1, f.source.c_str(), f.target.c_str(), f.package.c_str(), skip,
                      View(named, libraryDigest), NewMergeStrategy, status);
}

TEST(ApplyPackage, AppliesABinaryPatchAndAGenMergeToRealFiles) {
  Fixture x;
  ASSERT_FALSE(x.binPatch.empty());
  Folders f;
  test::WriteFileBytes(f.source / L"engine.bin", x.oldBin);
  test::WriteFileBytes(f.source / L"gnrec.inx", x.oldGen);
  pack::PackageSpec plan;
  // In an ordinary component the packed flag means nothing.
  plan.entries = {x.Binary("engine.bin", 1), x.Gen()};
  unsigned status;
  ASSERT_TRUE(Apply(f, plan, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(test::ReadFileBytes(f.target / L"engine.bin") == x.newBin);
  EXPECT_EQ(test::ReadFileBytes(f.target / L"gnrec.inx"), x.newGen);
  // The sources stay as they were; nothing else appears.
  EXPECT_TRUE(test::ReadFileBytes(f.source / L"engine.bin") == x.oldBin);
  EXPECT_EQ(test::ListFolder(f.target.path()),
            (std::vector<std::wstring>{L"engine.bin", L"gnrec.inx"}));
  EXPECT_TRUE(test::Exists(f.package));  // deleting it is the caller's business
}

TEST(ApplyPackage, EmptyPackagesAndDamagedOnesTouchNoFile) {
  Fixture x;
  Folders f;
  test::WriteFileBytes(f.source / L"gnrec.inx", x.oldGen);
  unsigned status;
  EXPECT_TRUE(Apply(f, {}, &status));
  EXPECT_EQ(status, 0u);

  pack::PackageSpec plan;
  plan.entries = {x.Gen()};
  Bytes good = pack::BuildPackage(plan);
  Bytes sumOff = good;
  pack::SetU32(sumOff, 4, pack::GetU32(good, 4) + 1);
  pack::PackageSpec leftOver = plan;
  leftOver.trailing = {0};
  pack::PackageSpec badName = plan;
  badName.entries[0].name = "..\\gnrec.inx";
  pack::PackageSpec emptyWithBytes;
  emptyWithBytes.trailing = {1};
  const Bytes cases[] = {sumOff,
                         pack::BuildPackage(leftOver),
                         pack::BuildPackage(badName),
                         pack::BuildPackage(emptyWithBytes),
                         Bytes(good.begin(), good.begin() + 24),
                         Bytes(good.begin(), good.begin() + 23)};
  const std::vector<ComponentEntry> list = ListOf(plan);
  for (const Bytes& c : cases) {
    test::WriteFileBytes(f.package, c);
    status = 0xDEADBEEF;
    EXPECT_FALSE(ApplyPackage(7, 1, 0, f.source.c_str(), f.target.c_str(), f.package.c_str(),
                              nullptr, View(list), NewMergeStrategy, &status));
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(test::ListFolder(f.target.path()).empty());
  }
  EXPECT_FALSE(ApplyPackage(7, 1, 0, f.source.c_str(), f.target.c_str(),
                            (f.work / L"absent.patch").c_str(), nullptr, View(list),
                            NewMergeStrategy, &status));
  EXPECT_FALSE(ApplyPackage(7, 1, 0, nullptr, f.target.c_str(), f.package.c_str(), nullptr,
                            View(list), NewMergeStrategy, &status));
  EXPECT_FALSE(ApplyPackage(7, 1, 0, f.source.c_str(), f.target.c_str(), f.package.c_str(), nullptr,
                            View(list), NewMergeStrategy, nullptr));
  EXPECT_FALSE(ApplyPackage(7, 1, 0, f.source.c_str(), f.target.c_str(), f.package.c_str(), nullptr,
                            View(list), nullptr, &status));
}

TEST(ApplyPackage, SizesAreCheckedBeforeAndAfterEachEntry) {
  Fixture x;
  Folders f;
  test::WriteFileBytes(f.source / L"engine.bin", x.oldBin);
  test::WriteFileBytes(f.source / L"gnrec.inx", x.oldGen);
  unsigned status;

  // A wrong source fails before its strategy runs; the entries before it
  // stay applied.
  pack::PackageSpec wrongSource;
  wrongSource.entries = {x.Gen(), x.Binary()};
  wrongSource.entries[1].sourceSize += 1;
  EXPECT_FALSE(Apply(f, wrongSource, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(test::ReadFileBytes(f.target / L"gnrec.inx"), x.newGen);
  EXPECT_FALSE(test::Exists(f.target / L"engine.bin"));

  // A missing source is a wrong source.
  pack::PackageSpec missing;
  missing.entries = {x.Binary("absent.bin")};
  EXPECT_FALSE(Apply(f, missing, &status));
  EXPECT_FALSE(test::Exists(f.target / L"absent.bin"));

  // A result of the wrong length fails the package.
  pack::PackageSpec wrongResult;
  wrongResult.entries = {x.Binary()};
  wrongResult.entries[0].producedSize -= 1;
  EXPECT_FALSE(Apply(f, wrongResult, &status));
  EXPECT_EQ(status, 0u);

  // A failing strategy leaves its own status.
  pack::PackageSpec badGen;
  badGen.entries = {x.Gen()};
  badGen.entries[0].data = pack::BuildGenPatch({}, 0, {x.a5}, 1);
  EXPECT_FALSE(Apply(f, badGen, &status));
  EXPECT_EQ(status, kStatusCorrupt);
}

// A binary patch whose header announces more bytes than its entry's
// produced size is refused before the patch makes its buffer: a 32-byte
// header alone must not cost 2 GiB.
TEST(ApplyPackage, ABinaryPatchLargerThanItsEntryIsRefusedFromItsHeader) {
  Fixture x;
  Folders f;
  test::WriteFileBytes(f.source / L"engine.bin", x.oldBin);
  const Bytes huge = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0', 0,    0,    0,    0,    0, 0, 0, 0,
                      0,   0,   0,   0,   0,   0,   0,   0,   0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0};
  pack::PackageSpec plan;
  plan.entries = {PackageEntryFor("engine.bin", 0, x.oldBin, x.newBin, huge)};
  unsigned status;
  EXPECT_FALSE(Apply(f, plan, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(test::Exists(f.target / L"engine.bin"));

  // The real patch makes exactly its entry's size and is still applied.
  plan.entries = {x.Binary()};
  ASSERT_TRUE(Apply(f, plan, &status));
  EXPECT_TRUE(test::ReadFileBytes(f.target / L"engine.bin") == x.newBin);
}

TEST(ApplyPackage, KindsWithoutAStrategyFail) {
  Fixture x;
  Folders f;
  test::WriteFileBytes(f.source / L"engine.bin", x.oldBin);
  for (uint16_t kind : {5, 0xFFFF}) {
    pack::PackageSpec plan;
    plan.entries = {x.Binary()};
    plan.entries[0].mergeKind = kind;
    unsigned status;
    EXPECT_FALSE(Apply(f, plan, &status)) << kind;
    EXPECT_EQ(status, 0u) << kind;
    EXPECT_FALSE(test::Exists(f.target / L"engine.bin")) << kind;
  }
}

TEST(ApplyPackage, NamesOnTheSkipListArePassedOver) {
  Fixture x;
  Folders f;
  test::WriteFileBytes(f.source / L"gnrec.inx", x.oldGen);
  // Neither size-tested nor applied, whatever they carry, but still counted.
  pack::PackageSpec plan;
  plan.entries = {x.Binary("whole.bin"), x.Gen(), x.Binary("gone.bin")};
  plan.entries[0].mergeKind = 9;
  SkipListNode gone{}, whole{};
  std::strcpy(gone.name, "gone.bin");
  std::strcpy(whole.name, "whole.bin");
  gone.next = &whole;
  unsigned status;
  ASSERT_TRUE(Apply(f, plan, &status, &gone));
  EXPECT_EQ(test::ListFolder(f.target.path()), std::vector<std::wstring>{L"gnrec.inx"});
  EXPECT_EQ(test::ReadFileBytes(f.target / L"gnrec.inx"), x.newGen);

  // Names match as Windows matches file names: whole, and without regard to
  // case, so that an entry cannot slip past the list by its spelling.
  std::strcpy(gone.name, "GONE.Bin");
  ASSERT_TRUE(Apply(f, plan, &status, &gone));
  std::strcpy(gone.name, "gone.bi");
  EXPECT_FALSE(Apply(f, plan, &status, &gone));
  // A skipped entry still counts towards the length.
  plan.count = 2;
  std::strcpy(gone.name, "gone.bin");
  EXPECT_FALSE(Apply(f, plan, &status, &gone));
}

TEST(ApplyPackage, PackedEngineFilesAreUnpackedMergedAndPackedAgain) {
  Fixture x;
  Folders f;
  test::InstallFake(L"kalmun", f.source.path());
  test::InstallFake(L"kalmun", f.target.path());
  // The engine folder was copied to the new one before the package runs.
  for (const TempDir* d : {&f.source, &f.target}) {
    test::WriteFileBytes(*d / L"engine.bin", test::FakeEnginePacked(x.oldBin));
    test::WriteFileBytes(*d / L"gnrec.inx", x.oldGen);
  }
  pack::PackageSpec plan;
  plan.entries = {x.Gen(), x.Binary("engine.bin", 1)};
  // The merged Gen index is final before the new library runs, and checked.
  uint8_t genDigest[16];
  CMd5().DigestBuffer(x.newGen.data(), x.newGen.size(), genDigest);
  const std::vector<ComponentEntry> list = {Listed("gnrec.inx", kComponentPresent, genDigest),
                                            Listed("engine.bin")};
  unsigned status;
  ASSERT_TRUE(Apply(f, plan, &status, nullptr, kPackageModeEngine, &list));
  EXPECT_TRUE(test::ReadFileBytes(f.target / L"engine.bin") == test::FakeEnginePacked(x.newBin));
  EXPECT_EQ(test::ReadFileBytes(f.target / L"gnrec.inx"), x.newGen);
  EXPECT_FALSE(test::Exists(f.target / L"engine.bin.upck"));
  EXPECT_FALSE(test::Exists(f.target / L"engine.bin.pck"));
  EXPECT_EQ(test::ReadFileText(f.source / L"kalmun.calls"),
            "init " + test::Narrow(f.source.path()) + "\nunpack engine.bin\nuninit\n");
  EXPECT_EQ(test::ReadFileText(f.target / L"kalmun.calls"),
            "init " + test::Narrow(f.target.path()) + "\npack engine.bin\nuninit\n");

  // The new engine's library failing to pack leaves the plain result and
  // fails the package.
  test::WriteFileBytes(f.target / L"engine.bin", test::FakeEnginePacked(x.oldBin));
  test::WriteFileText(f.target / L"kalmun.txt", "fail=pack\n");
  EXPECT_FALSE(Apply(f, plan, &status, nullptr, kPackageModeEngine, &list));
  EXPECT_TRUE(test::ReadFileBytes(f.target / L"engine.bin") == x.newBin);

  // The current engine's library failing to unpack fails the entry.
  test::WriteFileText(f.target / L"kalmun.txt", "");
  test::WriteFileText(f.source / L"kalmun.txt", "fail=unpack\n");
  test::WriteFileBytes(f.target / L"engine.bin", test::FakeEnginePacked(x.oldBin));
  EXPECT_FALSE(Apply(f, plan, &status, nullptr, kPackageModeEngine, &list));
  EXPECT_TRUE(test::ReadFileBytes(f.target / L"engine.bin") == test::FakeEnginePacked(x.oldBin));

  // Without an engine library in the current folder no packed entry runs.
  test::WriteFileText(f.source / L"kalmun.txt", "");
  EXPECT_TRUE(DeleteFileW((f.source / L"kalmun.dll").c_str()));
  EXPECT_FALSE(Apply(f, plan, &status, nullptr, kPackageModeEngine));
}

// A package produces only files that the signed list has present: an entry
// for any other name, or for a file the list removes, fails the package
// before any file is touched.
TEST(ApplyPackage, ProducesOnlyFilesTheListHasPresent) {
  Fixture x;
  Folders f;
  test::WriteFileBytes(f.source / L"engine.bin", x.oldBin);
  test::WriteFileBytes(f.source / L"gnrec.inx", x.oldGen);
  pack::PackageSpec plan;
  plan.entries = {x.Binary(), x.Gen()};
  struct Case {
    const char* what;
    std::vector<ComponentEntry> list;
    bool ok;
  } cases[] = {
      {"both listed", {Listed("engine.bin"), Listed("gnrec.inx")}, true},
      {"listed in other case", {Listed("ENGINE.BIN"), Listed("GnRec.Inx")}, true},
      {"one not listed", {Listed("engine.bin")}, false},
      {"one the list removes",
       {Listed("engine.bin"), Listed("gnrec.inx", kComponentRemoved)},
       false},
      {"an empty list", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RemoveTree(f.target.path());
    CreateDirectoryW(f.target.c_str(), nullptr);
    unsigned status;
    EXPECT_EQ(Apply(f, plan, &status, nullptr, kPackageModeComponent, &c.list), c.ok);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(test::ListFolder(f.target.path()),
              c.ok ? (std::vector<std::wstring>{L"engine.bin", L"gnrec.inx"})
                   : std::vector<std::wstring>{});
  }
}

// Nothing of the new engine folder runs before the files of the list that
// are final by then have their digests there; they stay held against
// writes until its library is loaded.
TEST(ApplyPackage, TheNewEngineLibraryRunsOnlyOnceTheFolderIsChecked) {
  Fixture x;
  Folders f;
  test::InstallFake(L"kalmun", f.source.path());
  const std::wstring library = test::InstallFake(L"kalmun", f.target.path());
  // A changed library: still loadable, with bytes after its image.
  Bytes changed = test::ReadFileBytes(library);
  changed.push_back(0x5A);
  test::WriteFileBytes(library, changed);
  test::WriteFileText(f.target / L"kalmun.txt", "probe=data.txt\n");
  const Bytes data = {'d', 'a', 't', 'a'};
  uint8_t changedDigest[16], otherDigest[16], dataDigest[16];
  ASSERT_TRUE(FileMd5(test::Narrow(library).c_str(), changedDigest));
  std::memcpy(otherDigest, changedDigest, sizeof otherDigest);
  otherDigest[15] ^= 1;
  CMd5().DigestBuffer(data.data(), data.size(), dataDigest);
  pack::PackageSpec plan;
  plan.entries = {x.Binary("engine.bin", 1)};
  const ComponentEntry packed = Listed("engine.bin");
  const ComponentEntry dataListed = Listed("data.txt", kComponentPresent, dataDigest);
  struct Case {
    const char* what;
    std::vector<ComponentEntry> list;
    Bytes dataBytes;
    bool runs;
    // as an earlier engine component of the build verified the library
    const uint8_t* libraryDigest = nullptr;
  } cases[] = {
      {"another digest for the library",
       {packed, Listed("kalmun.dll", 1, otherDigest)},
       data,
       false},
      {"not listed and not the installed one", {packed}, data, false},
      {"a listed file of another digest",
       {packed, Listed("kalmun.dll", 1, changedDigest), dataListed},
       {'x'},
       false},
      {"a listed file missing",
       {packed, Listed("kalmun.dll", 1, changedDigest), dataListed},
       {},
       false},
      {"the listed library and files",
       {packed, Listed("KALMUN.DLL", 1, changedDigest), dataListed},
       data,
       true},
      {"not listed, as an earlier list of the build verified it",
       {packed, dataListed},
       data,
       true,
       changedDigest},
      {"not listed, an earlier list of the build having verified another",
       {packed, dataListed},
       data,
       false,
       otherDigest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFileBytes(f.target / L"engine.bin", test::FakeEnginePacked(x.oldBin));
    test::WriteFileBytes(f.source / L"engine.bin", test::FakeEnginePacked(x.oldBin));
    DeleteFileW((f.target / L"data.txt").c_str());
    if (!c.dataBytes.empty()) test::WriteFileBytes(f.target / L"data.txt", c.dataBytes);
    DeleteFileW((f.target / L"kalmun.calls").c_str());
    unsigned status;
    EXPECT_EQ(Apply(f, plan, &status, nullptr, kPackageModeEngine, &c.list, c.libraryDigest),
              c.runs);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(test::ReadFileText(f.target / L"kalmun.calls"),
              c.runs ? "init " + test::Narrow(f.target.path()) +
                           "\nprobe data.txt held\npack engine.bin\nuninit\n"
                     : "");
    EXPECT_TRUE(test::ReadFileBytes(f.target / L"engine.bin") ==
                (c.runs ? test::FakeEnginePacked(x.newBin) : x.newBin));
  }

  // Without a library in the new folder nothing is loaded from it.
  EXPECT_TRUE(DeleteFileW(library.c_str()));
  test::WriteFileBytes(f.target / L"engine.bin", test::FakeEnginePacked(x.oldBin));
  unsigned status;
  const std::vector<ComponentEntry> list = {packed};
  EXPECT_FALSE(Apply(f, plan, &status, nullptr, kPackageModeEngine, &list));
}

TEST(FileSize, ReadsTheDirectoryRecord) {
  TempDir dir;
  test::WriteFileBytes(dir / L"f.bin", Bytes(12345, 1));
  uint32_t size = 0;
  EXPECT_TRUE(FileSize((dir / L"f.bin").c_str(), &size));
  EXPECT_EQ(size, 12345u);
  EXPECT_FALSE(FileSize((dir / L"none.bin").c_str(), &size));
  EXPECT_FALSE(FileSize(dir.c_str(), &size));
  EXPECT_FALSE(FileSize(nullptr, &size));
}

}  // namespace
}  // namespace vorq
