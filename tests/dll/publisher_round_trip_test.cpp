// The publisher's component updates through the real DLL: random folders
// published from OLD to NEW with the test key, handed to the update-ID list
// as a host hands them (the installed files and index in productFolder, the
// new index in downloadFolder, the list, whole files and packages in
// updateFolder), and what the library prepared, put in place as a host puts
// it, is NEW byte for byte: for an ordinary component (ID 7) and for the
// engine (ID 4), whose new folder becomes current through the staged map.

#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "component_case.h"
#include "component_list_pack.h"
#include "component_publish.h"
#include "digest_signing.h"
#include "package_pack.h"
#include "signature_publish.h"
#include "support/machine_state.h"
#include "support/test_support.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

pack::FolderSnapshot Snapshot(const std::wstring& folder, const std::vector<std::wstring>& skip) {
  pack::FolderSnapshot files;
  for (const std::wstring& name : ListFolder(folder)) {
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    const std::wstring path = Join(folder, name);
    if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) continue;
    files[Narrow(name)] = ReadFileBytes(path);
  }
  return files;
}

void Lay(const std::wstring& folder, const pack::FolderSnapshot& files) {
  for (const auto& [name, bytes] : files) WriteFileBytes(Join(folder, Wide(name)), bytes);
}

class PublisherRoundTrip : public ::testing::Test {
 protected:
  LoadedDll dll;
  TempDir dir;
  // The report channel goes to a folder of the fixture's own, and the
  // machine-wide lock is held, so that no other test program sees the
  // statistics lines of these updates.
  TempDir scanner;
  ScannerRegistration registration{scanner.path() + L"\\"};
  std::wstring product = dir.Sub(L"product"), download = dir.Sub(L"download"),
               update = dir.Sub(L"update");
  pack::DigestSigningKey key{ReadFileBytes(Wide(VORQ_TEST_KEY_DIR "/update_signing_test_key.pem"))};

  void SetUp() override {
    ASSERT_TRUE(dll.loaded());
    // Patches are taken only where the product has them switched on.
    const std::string section = Narrow(Join(product, L"section.ini"));
    WritePrivateProfileStringA("UPDATE", "DIFF_FTR", "1", section.c_str());
    WritePrivateProfileStringA("UPDATE", "DIFF_AVL", "1", section.c_str());
  }

  // Publishes the case from version `base` and hands it to the library; the
  // installed files are laid in `installed` beforehand.
  std::set<uint16_t> kinds;  // how the published changes were carried

  void PublishAndRun(uint32_t id, uint32_t base, const pack::ComponentCase& c,
                     const std::wstring& installed) {
    Lay(installed, c.before);
    // Without an installed index the installed version is 0.
    if (base != 0) {
      pack::ComponentSectionSpec was;
      was.componentVersion = base;
      WriteFileBytes(Join(product, Wide(pack::UpdateIndexName(id))),
                     pack::BuildComponentIndex({}, was));
    }
    pack::ComponentRelease release;
    release.updateId = id;
    release.version = base + 1;
    release.files = c.after;
    release.bases = {{base, c.before}};
    pack::ComponentPublication pub =
        pack::PublishComponent(release, [this](const uint8_t* digest) { return key.Sign(digest); });
    for (const pack::PublishedChange& change : pub.changes) kinds.insert(change.mergeKind);
    for (const pack::PublishedFile& f : pub.files) {
      if (f.folder == "download") WriteFileBytes(Join(download, Wide(f.name)), f.bytes);
      if (f.folder == "update") WriteFileBytes(Join(update, Wide(f.name)), f.bytes);
    }
    auto run = dll.Get<IncUpdtMergeInxForUpdateIdListFn>("IncUpdtMergeInxForUpdateIdList");
    UpdateIdEntry entry{id, {}};
    unsigned status = 99;
    EXPECT_EQ(run(&entry, 1, 0, 1, product.c_str(), download.c_str(), update.c_str(), &status), 1);
    EXPECT_EQ(status, 0u);
    // The package was applied, not passed over: the library consumed it.
    EXPECT_FALSE(Exists(Join(update, Wide(pack::PackageFileName(id, base + 1, base)))));
  }
};

TEST_F(PublisherRoundTrip, OrdinaryComponentBecomesTheNewFolder) {
  for (uint32_t seed : {101u, 102u, 103u, 104u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RemoveTree(product);
    RemoveTree(update);
    RemoveTree(download);
    CreateDirectoryW(product.c_str(), nullptr);
    CreateDirectoryW(update.c_str(), nullptr);
    CreateDirectoryW(download.c_str(), nullptr);
    SetUp();
    pack::ComponentCase c = pack::RandomComponentCase(seed, seed == 101 ? 100000 : 2000, 300000);
    PublishAndRun(7, 40, c, product);
    // The host moves what the library prepared over the installed files and
    // removes what the list removes.
    const std::wstring listName = Wide(pack::ComponentListName(7));
    pack::FolderSnapshot result =
        Snapshot(product, {L"section.ini", Wide(pack::UpdateIndexName(7))});
    for (const auto& [name, bytes] : Snapshot(update, {listName})) result[name] = bytes;
    for (const auto& entry : c.before)
      if (!c.after.count(entry.first)) result.erase(entry.first);
    EXPECT_TRUE(result == c.after) << pack::SnapshotDifferences(result, c.after);
  }
  EXPECT_EQ(kinds, (std::set<uint16_t>{pack::kWholeFile, 0, 1, 2, 3, 4}));
}

TEST_F(PublisherRoundTrip, EngineComponentIsBuiltInTheNextSlotAndSwitchedTo) {
  for (uint32_t seed : {201u, 202u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir fresh;
    product = fresh.Sub(L"product");
    update = fresh.Sub(L"update");
    download = fresh.Sub(L"download");
    SetUp();
    auto set = dll.Get<SetEngnMapLocationInfoFn>("SetEngnMapLocationInfo");
    unsigned status = 0;
    ASSERT_EQ(set(product.c_str(), 0, nullptr, nullptr, &status), 1);
    const std::wstring current = Join(product, L"engine\\engine1"),
                       next = Join(product, L"engine\\engine2");
    CreateDirectoryW(Join(product, L"engine").c_str(), nullptr);
    CreateDirectoryW(current.c_str(), nullptr);
    pack::ComponentCase c = pack::RandomComponentCase(seed, 3000, 200000);
    // An installed engine index would make the retirement that ends the call
    // delete the engine's listed files from every slot; an installation
    // without one is at version 0.
    PublishAndRun(4, 0, c, current);
    const pack::FolderSnapshot built = Snapshot(next, {Wide(pack::ComponentListName(4))});
    EXPECT_TRUE(built == c.after) << pack::SnapshotDifferences(built, c.after);
    EXPECT_TRUE(Snapshot(current, {}) == c.before)
        << pack::SnapshotDifferences(Snapshot(current, {}), c.before);
    // The staged map, put in place, makes the new folder the current engine.
    WriteFileBytes(Join(product, L"engnmap.dat"), ReadFileBytes(Join(update, L"engnmap.dat")));
    auto get = dll.Get<GetEngnMapCurrentEngineLocationFn>("GetEngnMapCurrentEngineLocation");
    wchar_t location[260] = {};
    EXPECT_EQ(get(product.c_str(), 0, location, 260, &status), 1);
    EXPECT_EQ(std::wstring(location), next);
  }
}

TEST_F(PublisherRoundTrip, SignatureDatabasesBecomeTheNewOnes) {
  // Update ID 1 through the Internet export, update ID 3 (the second
  // database, with its own names and bases) through the update-ID list.
  auto internet = dll.Get<IncUpdtMergeInxForInternetFn>("IncUpdtMergeInxForInternet");
  auto idList = dll.Get<IncUpdtMergeInxForUpdateIdListFn>("IncUpdtMergeInxForUpdateIdList");
  // As in the core's round trip, a database whose changed Gn records lose in
  // the merge's order is refused; enough others are published. Every family
  // changes: records of ids that go, come and move, parts split; one seed of
  // each ID is installed below the SML indexes' base.
  struct Run {
    uint32_t updateId;
    std::vector<uint32_t> seeds;  // the first with up to 100,000 records per family
    int minPublished;
  } runs[] = {{1, {301, 302, 303, 304, 305}, 3}, {3, {313, 315}, 2}};
  for (const Run& run : runs) {
    SCOPED_TRACE("update ID " + std::to_string(run.updateId));
    const std::string indexName = pack::UpdateIndexName(run.updateId);
    int published = 0;
    uint32_t written = 0;
    bool largest = false;
    for (uint32_t seed : run.seeds) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      const bool large = run.updateId == 1 && seed == run.seeds.front();
      TempDir fresh;
      product = fresh.Sub(L"product");
      update = fresh.Sub(L"update");
      download = fresh.Sub(L"download");
      CreateDirectoryW(Join(product, L"logs").c_str(), nullptr);
      pack::SignatureCase c =
          pack::RandomSignatureCase(seed, large ? 100000 : 3000, false, 0.01, run.updateId);
      Lay(product, c.before);
      pack::SignaturePublication pub;
      try {
        pub = pack::PublishSignatures({run.updateId, c.before, c.after});
      } catch (const pack::InexpressibleChange& e) {
        EXPECT_NE(std::string(e.what()).find("keep losing"), std::string::npos) << e.what();
        continue;
      }
      ++published;
      largest = largest || large;
      for (const pack::PublishedFile& f : pub.files)
        WriteFileBytes(Join(f.folder == "download" ? download : update, Wide(f.name)), f.bytes);
      unsigned status = 99;
      if (run.updateId == 1) {
        EXPECT_EQ(internet(product.c_str(), download.c_str(), update.c_str(), &status), 1);
      } else {
        UpdateIdEntry entry{run.updateId, {}};
        EXPECT_EQ(
            idList(&entry, 1, 0, 1, product.c_str(), download.c_str(), update.c_str(), &status), 1);
      }
      EXPECT_EQ(status, 0u);
      // The host puts the merged files and the new index in place.
      pack::FolderSnapshot result = Snapshot(product, {});
      for (const auto& [name, bytes] : Snapshot(update, {})) {
        if (c.after.count(name)) result[name] = bytes;
        // The incremental and exclusion files of the steps were consumed.
        const bool stepFile =
            name.size() == 12 && std::isdigit(static_cast<unsigned char>(name[2]));
        EXPECT_TRUE(!stepFile || name.rfind("bk", 0) == 0) << name;
      }
      result[indexName] = ReadFileBytes(Join(download, Wide(indexName)));
      EXPECT_TRUE(result == c.after) << pack::SnapshotDifferences(result, c.after);
      for (const pack::SignatureFamilyChange& f : pub.families) written += f.written;
    }
    EXPECT_GT(written, 0u);
    if (run.updateId == 1) EXPECT_TRUE(largest);
    EXPECT_GE(published, run.minPublished);
  }
}

}  // namespace
}  // namespace vorq::test
