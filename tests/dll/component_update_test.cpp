// Component updates of the update-ID list end to end, through the loaded DLL
// on real folders: a list signed by the openssl command line at build time
// (tests/keys/make_component_lists.sh), staged and verified; the engine
// component built into the next engine folder; patch packages applied from
// the installed files (binary patches made by bsdiff, Gen merges, packed
// engine files); DIFF_AVL and the statistics line on the report channel.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "apex_pack.h"
#include "apexcfc_pack.h"
#include "component_list_pack.h"
#include "inx_pack.h"
#include "package_pack.h"
#include "sml_pack.h"
#include "support/log_lines.h"
#include "support/machine_state.h"
#include "support/signing.h"
#include "support/test_support.h"
#include "update_index_pack.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

// Reads a file from testdata\component beside the test program. An empty result fails the test but
// does not end it, so the caller goes on with empty bytes and later checks may fail as a
// consequence.
Bytes Fixture(const wchar_t* name) {
  Bytes b = ReadFileBytes(ProgramFolder() + L"\\testdata\\component\\" + name);
  EXPECT_FALSE(b.empty()) << Narrow(name);
  return b;
}

// The file names of an ID start with its eight lower-case hex digits: 7 with "_index.dat" gives
// "00000007_index.dat". The buffer leaves room for a suffix of up to 39 characters and the
// terminator.
std::wstring IdFile(uint32_t id, const wchar_t* suffix) {
  wchar_t b[48];
  swprintf(b, 48, L"%08x%ls", id, suffix);
  return b;
}

// Turns each "%XX" into the byte it names, so "%2C" becomes a comma. A percent sign with fewer
// than two characters after it is copied as it stands; two characters that do not begin a hex
// number make std::stoi throw, which fails the test.
std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      // Passes the two digits; the loop's own increment passes the percent sign.
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Cuts at every comma and knows no quoting. Empty fields are kept, so "a,,b" gives three fields
// and an empty line gives one empty field; the tests can therefore address the values by fixed
// position.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
    fields.push_back(line.substr(start, comma - start));
  // What follows the last comma is a field too, even when it is empty.
  fields.push_back(line.substr(start));
  return fields;
}

// The 20-byte head of "scanver.cnf": two numbers and a SYSTEMTIME.
Bytes ScanVersion(int16_t v1, uint16_t v2, const std::vector<uint16_t>& time) {
  // Each number is laid down low byte first, so -2 becomes FE FF. With the eight values of a
  // SYSTEMTIME (year, month, day of week, day, hour, minute, second, milliseconds) the result is 2
  // + 2 + 16 = 20 bytes; a shorter or longer `time` is not caught here.
  Bytes b;
  auto put16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(static_cast<uint16_t>(v1));
  put16(v2);
  for (uint16_t v : time) put16(v);
  return b;
}

// Gives each test a loaded DLL and fresh product, download and update folders, plus a separate
// scanner folder where the report is read. The usual order is Installed, Ship, changes to what was
// shipped, Run, then Read and Lines. The members depend on their order of declaration: `dir` must
// exist before the folders made in it, `scanner` before its registration, and `dll` before `run`.
class ComponentUpdate : public ::testing::Test {
 protected:
  LoadedDll dll;
  TempDir dir;
  std::wstring product = dir.Sub(L"product"), download = dir.Sub(L"download"),
               update = dir.Sub(L"update");
  // Built from the product folder as it is at construction. A test that assigns `product` later
  // leaves this path pointing into the first folder.
  std::wstring section = Join(product, L"section.ini");
  TempDir scanner;
  ScannerRegistration registration{scanner.path() + L"\\"};
  // The scanner has a section.ini of its own. It must not be confused with `section`, the one in
  // the product folder, which holds the DIFF_ settings.
  std::string scannerSettings = Narrow(scanner / L"section.ini");
  IncUpdtMergeInxForUpdateIdListFn run =
      dll.Get<IncUpdtMergeInxForUpdateIdListFn>("IncUpdtMergeInxForUpdateIdList");
  // The signed list names core.bin and data.txt as present, with their digests, and gone.dat as
  // removed. These bytes belong together: changing one of the two files makes the check against
  // the list fail.
  Bytes list = Fixture(L"list.lst"), core = Fixture(L"core.bin"), data = Fixture(L"data.txt");

  // A missing export is a fatal failure here, and gtest then skips the test body, so no test calls
  // through a null pointer.
  void SetUp() override {
    ASSERT_NE(run, nullptr);
    WritePrivateProfileStringA("UPDATE", "ZTSRPT", "1", scannerSettings.c_str());
    WritePrivateProfileStringA("SCAN_OPTIONS", "MRS", "1", scannerSettings.c_str());
  }

  // Describes a component by version and signature alone. Without patch bases no patch applies to
  // it; tests that want one add descriptorParts and patchBases to the result.
  static pack::ComponentSectionSpec Section(uint32_t version, const Bytes& signature) {
    pack::ComponentSectionSpec plan;
    plan.componentVersion = version;
    plan.signature = signature;
    return plan;
  }
  static Bytes Index(const pack::ComponentSectionSpec& plan) {
    pack::UpdateIndexSpec frame;
    frame.entryCount = 1;
    return pack::BuildComponentIndex(frame, plan);
  }
  // The new index of `id` and its list in updateFolder, with the files the
  // list names present there.
  void Ship(uint32_t id, const pack::ComponentSectionSpec& plan) { Ship(id, plan, list); }
  // Puts the index into the download folder and the list with its files into the update folder.
  // Each call writes core.bin, data.txt and gone.dat anew, so a test that alters or removes one of
  // them must do so after its last Ship.
  void Ship(uint32_t id, const pack::ComponentSectionSpec& plan, const Bytes& listBytes) {
    WriteFileBytes(Join(download, IdFile(id, L"_index.dat")), Index(plan));
    WriteFileBytes(Join(update, IdFile(id, L"_compns.lst")), listBytes);
    WriteFileBytes(Join(update, L"core.bin"), core);
    WriteFileBytes(Join(update, L"data.txt"), data);
    // Present before each run so that its absence afterwards shows that the list was carried out,
    // and its presence that the update was refused before that step.
    WriteFileText(Join(update, L"gone.dat"), "removed by the list");
  }
  // Makes `id` count as installed at `version` by putting an index in the product folder. The
  // signature is left empty, since the tests use this index for its version only.
  void Installed(uint32_t id, uint32_t version) {
    WriteFileBytes(Join(product, IdFile(id, L"_index.dat")), Index(Section(version, {})));
  }
  void Setting(const std::wstring& file, const char* key, const char* value) {
    WritePrivateProfileStringA("UPDATE", key, value, Narrow(file).c_str());
  }
  // The default "absent" tells a key that was never written from one holding "0"; the tests rely
  // on that to see which of two settings files was used.
  std::string Read(const std::wstring& file, const char* key) {
    char b[32];
    GetPrivateProfileStringA("UPDATE", key, "absent", b, sizeof b, Narrow(file).c_str());
    return b;
  }
  // Calls the export for `ids` in the given order and returns its result, 1 for success and 0 for
  // failure. The status starts at 99, so a test that finds 0 knows the call wrote it. Patches are
  // looked for with an internetFlag of 1; the default of 0 leaves them out.
  int Run(const std::vector<uint32_t>& ids, unsigned* status, int32_t internetFlag = 0) {
    std::vector<UpdateIdEntry> entries(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) entries[i].updateId = ids[i];
    *status = 99;
    return run(entries.data(), static_cast<uint32_t>(ids.size()), 0, internetFlag, product.c_str(),
               download.c_str(), update.c_str(), status);
  }
  // The statistics lines on the report channel, split into their values.
  std::vector<std::vector<std::string>> Lines() {
    // Decodes before splitting, because the commas between the values may themselves be encoded.
    // The lines come in the order in which the IDs were processed, one for each ID that was
    // reached.
    std::vector<std::vector<std::string>> lines;
    for (const std::string& line : MrsLines(scanner / L"mrsinfo.dat"))
      lines.push_back(Split(PercentDecode(line)));
    return lines;
  }
  // Writes the product's engnmap.dat through the DLL, with engine1 as the current engine and
  // engine2 as the next. Every run retires the map, so a test with several runs has to make it
  // again. The assertion leaves only this helper: the calling test goes on after a failure.
  void MakeEngineMap() {
    auto set = dll.Get<SetEngnMapLocationInfoFn>("SetEngnMapLocationInfo");
    unsigned status = 0;
    ASSERT_EQ(set(product.c_str(), 0, nullptr, nullptr, &status), 1);
  }
  // The installed map was retired; the staged one, put in its place, makes
  // `next` the current engine.
  void ExpectStagedMapSwitchesTo(const std::wstring& next, const Bytes& installedMap) {
    // To be called last, since it puts the staged map into the product folder itself.
    // `installedMap` has to be read before the run, which deletes the original.
    EXPECT_FALSE(Exists(Join(product, L"engnmap.dat")));
    const Bytes staged = ReadFileBytes(Join(update, L"engnmap.dat"));
    // Switching the engine changes the contents of the map but not its size.
    EXPECT_EQ(staged.size(), installedMap.size());
    EXPECT_NE(staged, installedMap);
    WriteFileBytes(Join(product, L"engnmap.dat"), staged);
    auto get = dll.Get<GetEngnMapCurrentEngineLocationFn>("GetEngnMapCurrentEngineLocation");
    // Zeroed, so that a call that fails without writing leaves an empty string, which cannot equal
    // `next`.
    wchar_t location[260] = {};
    unsigned status = 0;
    EXPECT_EQ(get(product.c_str(), 0, location, 260, &status), 1);
    EXPECT_EQ(std::wstring(location), next);
  }
};

// Matches the local time text of a statistics line, such as "09 March 2026 [14:05:07]": two digits
// for the day, the English month name in full, and the time in brackets. The test uses
// regex_match, so nothing may stand before or after it.
const std::regex kTimeText(
    R"(\d\d (January|February|March|April|May|June|July|August|September|October|November|December) \d{4} \[\d\d:\d\d:\d\d\])");

// Runs an ID with an update and an ID without one in the same call. Both succeed and both leave a
// statistics line, and the line's nineteen values are checked against what the test laid in the
// product folder.
TEST_F(ComponentUpdate, OrdinaryComponentIsStagedVerifiedAndReported) {
  Setting(section, "DIFF_FTR", "1");
  WritePrivateProfileStringA("SCAN_OPTIONS", "CUST_ID", "ACME-42", Narrow(section).c_str());
  InstallFake(L"dorvex", product);
  // The two names set here come back as fields 5 and 6 of each line.
  WriteFileText(Join(product, L"dorvex.txt"), "rpi=1\nfirst=Pub\nsecond=Prod\n");
  // The values follow SYSTEMTIME, so the 1 after the month is the day of the week and the 9 is the
  // day. Field 7 must therefore read 09 March, not 01 March.
  WriteFileBytes(Join(product, L"scanver.cnf"), ScanVersion(-2, 12, {2026, 3, 1, 9, 14, 5, 7, 0}));
  // Installed version 3 and shipped version 4 are what fields 11 and 12 report.
  Installed(7, 3);
  Ship(7, Section(4, Fixture(L"list.sig")));
  // A listed file that did not come is verified in productFolder.
  DeleteFileW(Join(update, L"core.bin").c_str());
  // Ship has just written core.bin into the update folder, so it has to be deleted there after
  // Ship; only then is the copy in the product folder the one that gets verified.
  WriteFileBytes(Join(product, L"core.bin"), core);

  unsigned status;
  EXPECT_EQ(Run({7, 9}, &status), 1);  // ID 9 has no list: nothing to do
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ReadFileBytes(Join(update, L"data.txt")), data);
  // The list's removal was carried out in the update folder, while the list itself stays there for
  // an ordinary component.
  EXPECT_FALSE(Exists(Join(update, L"gone.dat")));
  EXPECT_TRUE(Exists(Join(update, L"00000007_compns.lst")));
  EXPECT_EQ(Read(section, "DIFF_AVL"), "1");

  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& f = lines[i];
    // Fatal on purpose: the fields are read by index below, and a shorter line would be read past
    // its end.
    ASSERT_EQ(f.size(), 19u);
    EXPECT_EQ(f[0], "106");
    EXPECT_EQ(f[1], i == 0 ? "7" : "9");
    EXPECT_TRUE(std::regex_match(f[2], kTimeText)) << f[2];
    EXPECT_TRUE(std::regex_match(f[3], std::regex(R"(\d+)"))) << f[3];
    EXPECT_EQ(f[4], "ACME-42");
    EXPECT_EQ(f[5], "Pub");
    EXPECT_EQ(f[6], "Prod");
    EXPECT_EQ(f[7], "09 March 2026 [14:05:07]");
    EXPECT_EQ(f[8], "4294967294.12");  // the signed first number printed unsigned
    // Client type, reserved; the versions are carried to the ID without a
    // list; reserved, reserved, patch applies.
    const std::vector<std::string> middle = {"0", "0", "3", "4", "0", "0", "0"};
    // Fields 9 to 15, the end iterator being exclusive. ID 9 has no index of its own, yet it shows
    // the 3 and 4 of ID 7.
    EXPECT_EQ(std::vector<std::string>(f.begin() + 9, f.begin() + 16), middle);
    EXPECT_TRUE(std::regex_match(f[16], std::regex(R"(\d+\.\d{6})"))) << f[16];
    // Field 17 is the outcome, 1 for success, and field 18 the status the call returned; the tests
    // of failing updates read the same two.
    EXPECT_EQ(f[17], "1");
    EXPECT_EQ(f[18], "0");
  }
}

// Three ways for an ordinary component to fail verification: a signature that does not belong to
// the list, a list altered after signing, and a file that differs from its digest. Each returns 0
// with status 0, stops before the next ID and records the failure in both the settings and the
// statistics line.
TEST_F(ComponentUpdate, FailedUpdateStopsTheListAndIsRecorded) {
  Bytes changed = list;
  changed.back() ^= 1;  // after signing, inside the last name's padding
  Bytes otherData = data;
  // One flipped bit keeps the size, so only the digest can tell the file from the listed one.
  otherData[0] ^= 1;
  struct Case {
    const char* what;
    Bytes signature;
    Bytes listBytes;
    Bytes dataBytes;
    uint32_t status;
  } cases[] = {
      {"signature of another key", Fixture(L"stranger.sig"), list, data, 0},
      {"list changed after signing", Fixture(L"list.sig"), changed, data, 0},
      {"staged file of another digest", Fixture(L"list.sig"), list, otherData, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share the folders of one fixture. Without this the lines of the earlier cases
    // would be counted again below.
    DeleteFileW((scanner / L"mrsinfo.dat").c_str());
    // The run of the case before retired the map, and the last check of each case needs one that
    // was there to be retired.
    MakeEngineMap();
    // With ocupdt.ini present the flags live there.
    std::wstring ocupdt = Join(product, L"ocupdt.ini");
    Setting(ocupdt, "DIFF_FTR", "1");
    // ID 8 is a sound update and would succeed if it were reached; its untouched list and its
    // missing statistics line show that it was not.
    Ship(8, Section(2, Fixture(L"list.sig")));
    const Bytes list8 = ReadFileBytes(Join(update, L"00000008_compns.lst"));
    Ship(7, Section(2, c.signature));
    WriteFileBytes(Join(update, L"00000007_compns.lst"), c.listBytes);
    // Written after both Ship calls, as each of them puts the unaltered data.txt back.
    WriteFileBytes(Join(update, L"data.txt"), c.dataBytes);

    unsigned status;
    EXPECT_EQ(Run({7, 8}, &status), 0);
    EXPECT_EQ(status, c.status);
    // A failure writes "0", and into ocupdt.ini only: section.ini never receives the key.
    EXPECT_EQ(Read(ocupdt, "DIFF_AVL"), "0");
    EXPECT_EQ(Read(section, "DIFF_AVL"), "absent");
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);  // ID 8 was not processed
    EXPECT_EQ(lines[0][1], "7");
    EXPECT_EQ(lines[0][17], "0");
    EXPECT_EQ(lines[0][18], std::to_string(c.status));
    EXPECT_EQ(ReadFileBytes(Join(update, L"00000008_compns.lst")), list8);
    // Retirement ran all the same.
    EXPECT_FALSE(Exists(Join(product, L"engnmap.dat")));
  }
}

// The installed version 3 is among the patch bases 2 and 3, so the line reports that a patch
// applies even though no package was shipped. The files came whole, pass the check against the
// list, and the update succeeds.
TEST_F(ComponentUpdate, PatchThatAppliesWithoutAPackage) {
  // Patches are offered on the Internet road when difference updates are on.
  Setting(section, "DIFF_FTR", "1");
  Setting(section, "DIFF_AVL", "1");
  Installed(7, 3);
  pack::ComponentSectionSpec plan = Section(5, Fixture(L"list.sig"));
  plan.descriptorParts = {4};
  plan.patchBases = {2, 3};
  Ship(7, plan);

  unsigned status;
  EXPECT_EQ(Run({7}, &status, 1), 1);
  EXPECT_EQ(status, 0u);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  // Fields 11 to 15: from version 3 to version 5, two reserved zeros, and the 1 that says a patch
  // applies.
  EXPECT_EQ(std::vector<std::string>(lines[0].begin() + 11, lines[0].begin() + 16),
            (std::vector<std::string>{"3", "5", "0", "0", "1"}));
  EXPECT_EQ(lines[0][17], "1");
}

// ID 4 is an engine component: it is not left in the update folder but built in the next engine
// folder, from the current engine's files with the shipped ones laid over them. The current engine
// stays as it was, so a host can go on using it until the staged map is put in place.
TEST_F(ComponentUpdate, EngineIsBuiltInTheNextFolderWithTheSwitchedMap) {
  MakeEngineMap();
  const std::wstring current = Join(product, L"engine\\engine1"),
                     next = Join(product, L"engine\\engine2");
  // The three files show the three outcomes: core.bin is replaced in the next folder by the
  // shipped one, keep.dat is carried over, and gone.dat is left out because the list removes it.
  WriteFileText(Join(current, L"core.bin"), "old engine");
  WriteFileText(Join(current, L"keep.dat"), "kept");
  WriteFileText(Join(current, L"gone.dat"), "old");
  CreateDirectoryW(Join(current, L"sub").c_str(), nullptr);
  // A read-only leftover in the next folder is overwritten all the same.
  WriteFileText(Join(next, L"keep.dat"), "stale");
  SetFileAttributesW(Join(next, L"keep.dat").c_str(), FILE_ATTRIBUTE_READONLY);
  // Has to be read before the run, which deletes the map from the product folder.
  const Bytes installedMap = ReadFileBytes(Join(product, L"engnmap.dat"));
  Ship(4, Section(6, Fixture(L"list.sig")));

  unsigned status;
  EXPECT_EQ(Run({4}, &status), 1);
  EXPECT_EQ(status, 0u);
  // An exact listing, so it also shows that neither gone.dat nor the subfolder "sub" came along.
  EXPECT_EQ(ListFolder(next), (std::vector<std::wstring>{L"00000004_compns.lst", L"core.bin",
                                                         L"data.txt", L"keep.dat"}));
  EXPECT_EQ(ReadFileBytes(Join(next, L"core.bin")), core);
  EXPECT_EQ(ReadFileBytes(Join(next, L"keep.dat")), Bytes({'k', 'e', 'p', 't'}));
  // Overwriting the contents is not enough: the read-only attribute has to be gone too.
  EXPECT_EQ(GetFileAttributesW(Join(next, L"keep.dat").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(ReadFileBytes(Join(next, L"00000004_compns.lst")), list);
  EXPECT_EQ(ReadFileBytes(Join(current, L"core.bin")),
            Bytes({'o', 'l', 'd', ' ', 'e', 'n', 'g', 'i', 'n', 'e'}));
  // The list and its files have gone into the engine folder and gone.dat was removed, so the
  // switched map is all that waits for the host.
  EXPECT_EQ(ListFolder(update), std::vector<std::wstring>{L"engnmap.dat"});

  ExpectStagedMapSwitchesTo(next, installedMap);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][1], "4");
  EXPECT_EQ(lines[0][11], "0");  // no installed index
  EXPECT_EQ(lines[0][12], "6");
}

// The engine root named by another spelling of the product folder (its short
// name): after two switches the next engine folder is the one the installed
// map names under the location, and the retirement of the call that built
// it there must still know it for the same folder.
TEST_F(ComponentUpdate, EngineBuiltUnderAnotherSpellingOfItsFolderIsKept) {
  product = dir.Sub(L"installed product folder");
  wchar_t shortName[260] = {};
  // Returns 0 if the path does not exist, so the folder must be there by now.
  ASSERT_GT(GetShortPathNameW(product.c_str(), shortName, 260), 0u);
  // On a volume that keeps no short names both spellings would be the same and the test would
  // prove nothing; it fails here instead.
  ASSERT_NE(std::wstring(shortName), product);
  auto set = dll.Get<SetEngnMapLocationInfoFn>("SetEngnMapLocationInfo");
  unsigned status = 0;
  // The map is kept under the long name while the engine root is given by the short one, so the
  // two spellings meet in every later call.
  ASSERT_EQ(set(product.c_str(), 0, nullptr, shortName, &status), 1);
  // The engine folders are used in turn. The map starts at engine1, so the first build goes into
  // engine2, the second into engine0, and the third comes back to engine1.
  const wchar_t* const built[] = {L"engine2", L"engine0", L"engine1"};
  for (const wchar_t* folder : built) {
    SCOPED_TRACE(Narrow(folder));
    // Written again in each round, so that every call updates an installed component, from 3 to 6,
    // and its retirement has engine files to deal with.
    Installed(4, 3);
    Ship(4, Section(6, Fixture(L"list.sig")));
    EXPECT_EQ(Run({4}, &status), 1);
    EXPECT_EQ(status, 0u);
    const std::wstring next = Join(product, std::wstring(L"engine\\") + folder);
    // The three files must still be there once the call has returned, that is, after its
    // retirement step has run.
    EXPECT_EQ(ListFolder(next),
              (std::vector<std::wstring>{L"00000004_compns.lst", L"core.bin", L"data.txt"}));
    // The host puts the switched map in place.
    WriteFileBytes(Join(product, L"engnmap.dat"), ReadFileBytes(Join(update, L"engnmap.dat")));
    // Taken away so that the map found in the next round can only be the one that round's call
    // staged.
    DeleteFileW(Join(update, L"engnmap.dat").c_str());
  }
}

// ID 5 is built as an engine too, and without engnmap.dat there is no next folder to build in. The
// call fails with status 0 and the line records the failure.
TEST_F(ComponentUpdate, EngineWithoutAMapFails) {
  Ship(5, Section(6, Fixture(L"list.sig")));
  unsigned status;
  EXPECT_EQ(Run({5}, &status), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(Exists(Join(update, L"core.bin")));  // nothing staged away
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][17], "0");
}

// Like Fixture, for the bsdiff sample: old.bin with patch.bin applied gives new.bin. An empty file
// fails the test without ending it.
Bytes BsdiffCase(const wchar_t* name) {
  Bytes b = ReadFileBytes(ProgramFolder() + L"\\testdata\\bsdiff\\edited\\" + name);
  EXPECT_FALSE(b.empty()) << Narrow(name);
  return b;
}

// A component whose patch applies (installed version 3, new version 5) and
// the package that changes it: "table.bin" by a bsdiff patch and "gnrec.inx"
// by a record merge into the files its signed list names, and an entry of a
// file the list hands over whole, whose sizes and data fit nothing: it only
// passes because the skip list names it.
class ComponentPackage : public ComponentUpdate {
 protected:
  Bytes oldTable = BsdiffCase(L"old.bin"), newTable = BsdiffCase(L"new.bin"),
        tablePatch = BsdiffCase(L"patch.bin");
  // The first argument is the record's key and the second its size in bytes: r4 is the record with
  // key 4 and takes 70 bytes.
  Bytes r1 = pack::MakeGenRecord(1, 41, 1), r4 = pack::MakeGenRecord(4, 70, 2),
        a5 = pack::MakeGenRecord(5, 44, 4);
  Bytes oldGen = pack::BuildGenFile({r1, r4}), newGen = pack::BuildGenFile({r1, a5});
  // Deletes key 4, in all 70 bytes, and adds a5. Applied to {r1, r4} it leaves {r1, a5}, which is
  // newGen; the 70 has to agree with the size given to r4.
  Bytes genPatch = pack::BuildGenPatch({4}, 70, {a5});

  // gtest calls only the overriding SetUp, so the base's must be called from here. If that one
  // fails fatally this one still runs to its end, but the test body is skipped.
  void SetUp() override {
    ComponentUpdate::SetUp();
    Setting(section, "DIFF_FTR", "1");
    Setting(section, "DIFF_AVL", "1");
  }
  // Version 5 with patches from 0, 2 and 3. Base 3 serves the tests that install version 3, and
  // base 0 those without an installed index. The named signature has to be the one made for the
  // list that is shipped.
  pack::ComponentSectionSpec Patchable(const wchar_t* signature) {
    pack::ComponentSectionSpec plan = Section(5, Fixture(signature));
    plan.descriptorParts = {4};
    plan.patchBases = {0, 2, 3};
    return plan;
  }
  // The order matters to callers that pick by index: 0 is core.bin, which comes whole, and 1 is
  // table.bin. The second argument of PackageEntryFor is the kind of patch, 0 for bsdiff and 1 to
  // 4 for the record merges. A tableFlags of 1 marks table.bin as a packed engine file, to be
  // unpacked before the patch and packed again after it.
  std::vector<pack::PackageEntrySpec> Entries(uint32_t tableFlags = 0) {
    pack::PackageEntrySpec whole = pack::PackageEntryFor("core.bin", 0, {1}, {2}, {0xEE});
    return {whole,
            pack::PackageEntryFor("table.bin", 0, oldTable, newTable, tablePatch, tableFlags)};
  }
  // The ordinary component's list, signed while the test runs: the files of
  // the update, the patched table, the merged Gen index, and a removed file.
  Bytes OrdinaryList(std::vector<pack::ComponentListItem> more = {}) {
    // Digests are taken of the results, newTable and newGen, not of the installed files: the list
    // is checked after the package has been applied. An item with action 0 asks for the file's
    // removal.
    pack::ComponentListSpec plan;
    pack::ComponentListItem removed;
    removed.action = 0;
    removed.name = "gone.dat";
    plan.items = {pack::ComponentItemFor("core.bin", core),
                  pack::ComponentItemFor("data.txt", data),
                  pack::ComponentItemFor("table.bin", newTable),
                  pack::ComponentItemFor("gnrec.inx", newGen), removed};
    plan.items.insert(plan.items.end(), more.begin(), more.end());
    return pack::BuildComponentList(plan);
  }
  // Signs exactly these bytes, so the same `listBytes` must be handed to Ship; a list built anew
  // with other items would not match the signature.
  pack::ComponentSectionSpec PatchableSigned(const Bytes& listBytes, uint32_t version = 5) {
    pack::ComponentSectionSpec plan = Section(version, SignWithTestKey(listBytes));
    plan.descriptorParts = {4};
    plan.patchBases = {0, 2, 3};
    return plan;
  }
  // The package name carries the ID, the new version, fixed at 5 as in Patchable, and the version
  // it starts from: 3 by default, 0 where no index is installed.
  std::wstring Package(uint32_t id, uint32_t installed = 3) {
    return Join(update, Wide(pack::PackageFileName(id, 5, installed)));
  }
};

// Takes both kinds of patch through one package. The sources are read from the product folder, the
// results are written into the update folder and verified there, and the package is deleted once
// the update has succeeded.
TEST_F(ComponentPackage, OrdinaryComponentIsPatchedFromTheProductFolder) {
  Installed(7, 3);
  WriteFileBytes(Join(product, L"table.bin"), oldTable);
  WriteFileBytes(Join(product, L"gnrec.inx"), oldGen);
  const Bytes listBytes = OrdinaryList();
  Ship(7, PatchableSigned(listBytes), listBytes);
  pack::PackageSpec plan;
  plan.entries = Entries();
  plan.entries.push_back(pack::PackageEntryFor("gnrec.inx", 1, oldGen, newGen, genPatch));
  WriteFileBytes(Package(7), pack::BuildPackage(plan));

  unsigned status;
  EXPECT_EQ(Run({7}, &status, 1), 1);
  EXPECT_EQ(status, 0u);
  // Compared inside EXPECT_TRUE, so a mismatch does not print both tables byte by byte.
  EXPECT_TRUE(ReadFileBytes(Join(update, L"table.bin")) == newTable);
  EXPECT_EQ(ReadFileBytes(Join(update, L"gnrec.inx")), newGen);
  // The installed files are the sources and stay as they are; the files
  // handed over whole are untouched by the package.
  EXPECT_TRUE(ReadFileBytes(Join(product, L"table.bin")) == oldTable);
  EXPECT_EQ(ReadFileBytes(Join(product, L"gnrec.inx")), oldGen);
  EXPECT_EQ(ReadFileBytes(Join(update, L"core.bin")), core);
  EXPECT_FALSE(Exists(Join(update, L"gone.dat")));
  EXPECT_FALSE(Exists(Package(7)));
  EXPECT_EQ(Read(section, "DIFF_AVL"), "1");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][15], "1");
  EXPECT_EQ(lines[0][17], "1");
  EXPECT_EQ(lines[0][18], "0");
}

// Puts the damage in the last entry or in the package's checksum, to show how far a failing
// package gets. It stops the list of IDs, sets DIFF_AVL to 0 and leaves the package where it was.
TEST_F(ComponentPackage, FailingPackageStopsTheListAndIsKept) {
  pack::PackageEntrySpec gen = pack::PackageEntryFor("gnrec.inx", 1, oldGen, newGen, genPatch);
  pack::PackageEntrySpec otherSize = gen, damagedData = gen;
  // The entry now asks for a source one byte longer than the installed gnrec.inx.
  ++otherSize.sourceSize;
  // Three bytes cannot even hold the first count of a Gen patch. This is the one case reported
  // with a status of its own, 1012.
  damagedData.data.resize(3);
  struct Case {
    const char* what;
    pack::PackageEntrySpec last;
    bool damagedSum;
    unsigned status;
  } cases[] = {
      {"source of another size", otherSize, false, 0},
      {"damaged Gen change data", damagedData, false, 1012},
      {"package checksum off", gen, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW((scanner / L"mrsinfo.dat").c_str());
    // An earlier case leaves its table.bin here, and the third case has to show that none is
    // written.
    DeleteFileW(Join(update, L"table.bin").c_str());
    // The case before ended with "0" in this setting; each case must start with difference updates
    // available.
    Setting(section, "DIFF_AVL", "1");
    Installed(7, 3);
    WriteFileBytes(Join(product, L"table.bin"), oldTable);
    WriteFileBytes(Join(product, L"gnrec.inx"), oldGen);
    Ship(8, Section(2, Fixture(L"list.sig")));
    const Bytes listBytes = OrdinaryList();
    Ship(7, PatchableSigned(listBytes), listBytes);
    pack::PackageSpec plan;
    plan.entries = Entries();
    plan.entries.push_back(c.last);
    Bytes package = pack::BuildPackage(plan);
    // Changed after the package was built, so its checksum no longer holds.
    if (c.damagedSum) ++package[4];
    WriteFileBytes(Package(7), package);

    unsigned status;
    EXPECT_EQ(Run({7, 8}, &status, 1), 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ReadFileBytes(Package(7)), package);
    // What the earlier entries produced stays.
    EXPECT_EQ(Exists(Join(update, L"table.bin")), !c.damagedSum);
    // The failing entry itself leaves no file behind in any of the cases, whereas table.bin, which
    // comes before it, stays unless the checksum stopped the package at the start.
    EXPECT_FALSE(Exists(Join(update, L"gnrec.inx")));
    EXPECT_EQ(Read(section, "DIFF_AVL"), "0");
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);  // ID 8 was not processed
    EXPECT_EQ(lines[0][1], "7");
    EXPECT_EQ(lines[0][15], "1");
    EXPECT_EQ(lines[0][17], "0");
    EXPECT_EQ(lines[0][18], std::to_string(c.status));
  }
}

// The table lies packed in the current engine. It is unpacked, patched and packed again into the
// next folder, and must equal the packed form of newTable. The intermediate files must be gone at
// the end.
TEST_F(ComponentPackage, PackedEngineFileIsRebuiltInTheNextEngineFolder) {
  MakeEngineMap();
  const std::wstring current = Join(product, L"engine\\engine1"),
                     next = Join(product, L"engine\\engine2");
  // Installed in the current engine only; the next folder gets its library by the build, which
  // copies the current engine.
  InstallFake(L"kalmun", current);
  WriteFileBytes(Join(current, L"table.bin"), FakeEnginePacked(oldTable));
  WriteFileText(Join(current, L"core.bin"), "old engine");
  WriteFileText(Join(current, L"gone.dat"), "old");
  const Bytes installedMap = ReadFileBytes(Join(product, L"engnmap.dat"));
  // No installed index: the patch is made from version 0, and the end of the
  // call retires no engine files.
  Ship(4, Patchable(L"engine.sig"), Fixture(L"engine.lst"));
  pack::PackageSpec plan;
  plan.entries = Entries(1);
  // The name ends in version 0 because no index of ID 4 is installed; Patchable lists 0 among its
  // bases.
  WriteFileBytes(Package(4, 0), pack::BuildPackage(plan));

  unsigned status;
  EXPECT_EQ(Run({4}, &status, 1), 1);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(ReadFileBytes(Join(next, L"table.bin")) == FakeEnginePacked(newTable));
  EXPECT_TRUE(ReadFileBytes(Join(current, L"table.bin")) == FakeEnginePacked(oldTable));
  EXPECT_EQ(ReadFileBytes(Join(next, L"core.bin")), core);
  EXPECT_FALSE(Exists(Join(next, L"gone.dat")));
  EXPECT_FALSE(Exists(Join(next, L"table.bin.upck")));
  EXPECT_FALSE(Exists(Join(next, L"table.bin.pck")));
  // Unpacked by the current engine's library, packed by the new one's.
  EXPECT_EQ(ReadFileText(Join(current, L"kalmun.calls")),
            "init " + Narrow(current) + "\nunpack table.bin\nuninit\n");
  EXPECT_EQ(ReadFileText(Join(next, L"kalmun.calls")),
            "init " + Narrow(next) + "\npack table.bin\nuninit\n");
  EXPECT_FALSE(Exists(Package(4, 0)));
  EXPECT_EQ(ReadFileBytes(Join(next, L"00000004_compns.lst")), Fixture(L"engine.lst"));
  ExpectStagedMapSwitchesTo(next, installedMap);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][15], "1");
  EXPECT_EQ(lines[0][17], "1");
}

// What a host's folders hold, as digests: the installed product (without its
// settings file, which records each update's outcome, the engine map, which
// every call retires, the next engine folder, which a call builds, and the
// notes of the stand-in engine library), the download folder and the update
// folder.
struct FolderDigests {
  // Compared as text before and after each row. Only equality is tested, and the first eight
  // characters are printed.
  std::string product, download, update;
};

// Hostile or damaged updates against the trust the library gives, through
// the update-ID export: each row is the attack or fault, what the library did
// with it before, what it does now, and what the three folders hold before
// and after. Wherever an update is refused, the installed product and the
// update folder are left as they were.
TEST_F(ComponentPackage, HostileUpdatesAreRefusedAndTouchNothing) {
  LogsFolder logs;
  const std::wstring current = Join(product, L"engine\\engine1"),
                     next = Join(product, L"engine\\engine2");
  auto digests = [&] {
    return FolderDigests{FolderDigest(product, {L"section.ini", L"engnmap.dat", L"engine\\engine2",
                                                L"engine\\engine1\\kalmun.calls"}),
                         FolderDigest(download), FolderDigest(update)};
  };
  // Looks for the text in either log file. The loop over the rows does not clear the logs, so a
  // message looked for should be specific to its row, as those with a file name or version are.
  auto logged = [](const std::wstring& text) {
    for (const wchar_t* log : {L"c:\\logs\\ztdebug.log", L"c:\\logs\\ztlog.log"})
      for (const std::wstring& m : LogMessages(log))
        if (m.find(text) != std::wstring::npos) return true;
    return false;
  };
  auto item = [](const char* name, const Bytes& contents) {
    return pack::ComponentItemFor(name, contents);
  };

  // A list of just these items. It removes nothing, so the gone.dat that Ship writes is not
  // mentioned by it.
  auto listOf = [](std::vector<pack::ComponentListItem> items) {
    pack::ComponentListSpec plan;
    plan.items = std::move(items);
    return pack::BuildComponentList(plan);
  };
  // An ordinary component 7 whose patch applies from version 3 to 5, with the
  // installed files a package starts from.
  auto patchable = [&](const Bytes& listBytes, const std::vector<pack::PackageEntrySpec>& entries) {
    // Lays a complete update that would succeed with the usual entries, so that a refusal can be
    // put down to the entries or the list the row passes in.
    Installed(7, 3);
    WriteFileBytes(Join(product, L"table.bin"), oldTable);
    WriteFileBytes(Join(product, L"gnrec.inx"), oldGen);
    Ship(7, PatchableSigned(listBytes), listBytes);
    pack::PackageSpec plan;
    plan.entries = entries;
    WriteFileBytes(Package(7), pack::BuildPackage(plan));
  };
  Bytes installedMap;
  auto engine = [&] {
    // A working current engine with the library and a packed table. `installedMap` is kept outside
    // the lambda, because the checks need the map's bytes after the run has deleted it.
    MakeEngineMap();
    installedMap = ReadFileBytes(Join(product, L"engnmap.dat"));
    InstallFake(L"kalmun", current);
    WriteFileBytes(Join(current, L"table.bin"), FakeEnginePacked(oldTable));
    WriteFileText(Join(current, L"core.bin"), "old engine");
  };
  const pack::PackageEntrySpec gen =
      pack::PackageEntryFor("gnrec.inx", 1, oldGen, newGen, genPatch);
  // A record merge of kind `kind` from the installed "record.inx" to what
  // the list says it becomes.
  auto recordPatch = [&](uint16_t kind, const Bytes& installed, const Bytes& merged,
                         const Bytes& patch) {
    // The list is signed over `merged`, so a merge that went by the counts alone would produce
    // just what the list expects. The refusal must therefore come from checking the patch itself,
    // not from the digest check afterwards.
    const Bytes listBytes = listOf({item("record.inx", merged)});
    Installed(7, 3);
    WriteFileBytes(Join(product, L"record.inx"), installed);
    Ship(7, PatchableSigned(listBytes), listBytes);
    pack::PackageSpec plan;
    plan.entries = {pack::PackageEntryFor("record.inx", kind, installed, merged, patch)};
    WriteFileBytes(Package(7), pack::BuildPackage(plan));
  };
  const Bytes extra = {'e', 'x', 't', 'r', 'a'};
  // One record with key 10 and 41 bytes, and an index without records. The patch below also speaks
  // of one record and 41 bytes but names key 99, so counts and sizes agree with removing the
  // record and only the key does not.
  const Bytes oneRecord = pack::BuildGenFile({pack::MakeGenRecord(10, 41, 1)}),
              noRecord = pack::BuildGenFile({});
  // D = 1 with 41 bytes, A = 0 with 0 bytes, the deleted key 99.
  const Bytes deletesKey99 = {1, 0, 0, 0, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x63, 0, 0, 0};

  // One update to try. `lay` fills the emptied folders, and the two flags say whether the product
  // and update folders must differ after the run; a refused update leaves both false. `check` runs
  // after the digests were taken, so it may change the folders itself, as
  // ExpectStagedMapSwitchesTo does.
  struct Row {
    const char* attack;
    const char* before;  // what the library did with it before
    const char* now;
    std::function<void()> lay;
    std::vector<uint32_t> ids;
    int result;
    unsigned status;
    bool productChanges, updateChanges;
    std::function<void()> check;  // what else the outcome leaves
  } rows[] = {
      {"a package entry for a file the list does not name",
       "helper.dll patched into updateFolder, never verified; success",
       "refused before any file is touched; logged",
       [&] {
         // The source of the extra entry is really installed and its patch fits, so nothing but
         // the missing name in the list can refuse it.
         WriteFileBytes(Join(product, L"helper.dll"), oldTable);
         patchable(OrdinaryList(),
                   {Entries()[1], gen,
                    pack::PackageEntryFor("helper.dll", 0, oldTable, newTable, tablePatch)});
       },
       {7},
       0,
       0,
       false,
       false,
       [&] {
         EXPECT_FALSE(Exists(Join(update, L"helper.dll")));
         // The two entries before it are sound, but neither is applied, as the update folder must
         // stay unchanged.
         EXPECT_TRUE(logged(L"names helper.dll, which the component list does not have present"));
       }},
      {"a package entry, in other case, for a file the list removes",
       "the list walk deletes gone.dat, the skip list misses GONE.DAT and the package writes "
       "it back unverified; success",
       "refused before any file is touched",
       [&] {
         // Windows takes GONE.DAT and gone.dat for the same file, so the entry has to be matched
         // with the list's removal without regard to case.
         WriteFileBytes(Join(product, L"GONE.DAT"), oldTable);
         patchable(OrdinaryList(),
                   {Entries()[1], gen,
                    pack::PackageEntryFor("GONE.DAT", 0, oldTable, newTable, tablePatch)});
       },
       {7},
       0,
       0,
       false,
       false,
       [&] { EXPECT_TRUE(Exists(Join(update, L"gone.dat"))); }},
      {"a signed list naming the device AUX.dll",
       "taken as a file name: updateFolder\\AUX.dll is the AUX device, and the call blocks on "
       "it (under Wine it never returned)",
       "the list is refused as damaged (18)",
       [&] {
         // The list is properly signed and core.bin is in order; only the second name is at issue.
         // Windows reserves AUX with an extension as well.
         const Bytes listBytes = listOf({item("core.bin", core), item("AUX.dll", data)});
         Ship(7, Section(4, SignWithTestKey(listBytes)), listBytes);
       },
       {7},
       0,
       18,
       false,
       false,
       nullptr},
      {"a Gen patch whose counts remove the one record it does not name",
       "key 10 deleted for key 99: an empty index written, and it matches the list; success",
       "corrupt (1012): nothing written",
       [&] { recordPatch(1, oneRecord, noRecord, deletesKey99); },
       {7},
       0,
       1012,
       false,
       false,
       [&] { EXPECT_FALSE(Exists(Join(update, L"record.inx"))); }},
      {"an Apex patch deleting three ids the index does not hold",
       "the three records it holds deleted: an empty index written, matching the list; success",
       "corrupt (1012): nothing written",
       [&] {
         const auto r = [](uint32_t id) { return pack::MakeApexRecord(0x00010000 + id, id, 1); };
         // Three records are held, with ids 1 to 3, and three deletions are asked for, of 7 to 9.
         // By number alone that leaves 3 - 3 = 0 records, the very index the list describes.
         recordPatch(2, pack::BuildApexClientFile({r(1), r(2), r(3)}),
                     pack::BuildApexClientFile({}), pack::BuildIdPatch<ApexRecord>({7, 8, 9}, {}));
       },
       {7},
       0,
       1012,
       false,
       false,
       [&] { EXPECT_FALSE(Exists(Join(update, L"record.inx"))); }},
      {"an Apexcfc patch deleting three ids the index does not hold",
       "the three records it holds deleted: an empty index written, matching the list; success",
       "corrupt (1012): nothing written",
       [&] {
         const auto r = [](uint32_t id) { return pack::MakeApexcfcRecord(0x00010000 + id, id, 1); };
         // The same mismatch for the Apexcfc layout: ids 7 to 9 deleted from an index of 1 to 3,
         // with an empty result in the list.
         recordPatch(3, pack::BuildApexcfcFile({r(1), r(2), r(3)}), pack::BuildApexcfcFile({}),
                     pack::BuildIdPatch<ApexcfcRecord>({7, 8, 9}, {}));
       },
       {7},
       0,
       1012,
       false,
       false,
       [&] { EXPECT_FALSE(Exists(Join(update, L"record.inx"))); }},
      {"an SML patch deleting three ids the index does not hold",
       "the three entries it holds deleted: an empty index written into updateFolder, the call "
       "failing only at the digest check, with status 0",
       "corrupt (1012): nothing written",
       [&] {
         const auto e = [](uint32_t id) {
           return pack::SmlEntrySpec{id, 0x00010000 + id, {'s', 'm', 'l'}};
         };
         // The same again for SML, whose entries carry data of their own: none of the ids 7 to 9
         // is among the entries 1 to 3.
         recordPatch(4, pack::BuildSmlFile({e(1), e(2), e(3)}), pack::BuildSmlFile({}),
                     pack::BuildSmlPatch({7, 8, 9}, {}));
       },
       {7},
       0,
       1012,
       false,
       false,
       [&] { EXPECT_FALSE(Exists(Join(update, L"record.inx"))); }},
      {"a replayed older version, genuinely signed",
       "installed over the newer one; success",
       "refused (1003) before anything is staged; logged",
       [&] {
         // Signature, list and files of version 4 are all genuine. Only the comparison with the
         // installed version 5 can refuse them.
         Installed(7, 5);
         Ship(7, Section(4, Fixture(L"list.sig")));
       },
       {7},
       0,
       1003,
       false,
       false,
       [&] {
         // The list would have removed gone.dat, so its presence shows that the refusal came
         // before the list was carried out.
         EXPECT_TRUE(Exists(Join(update, L"gone.dat")));
         EXPECT_TRUE(
             logged(L"Component 00000007: version 4 is older than the installed version 5"));
       }},
      {"a listed file of the new engine tampered with, before its library runs",
       "the new engine's kalmun.dll loaded and run, then the digest check fails",
       "fails before anything of the new folder is loaded",
       [&] {
         engine();
         Ship(4, Patchable(L"engine.sig"), Fixture(L"engine.lst"));
         Bytes otherData = data;
         otherData[0] ^= 1;
         // After Ship, which has written the unaltered data.txt.
         WriteFileBytes(Join(update, L"data.txt"), otherData);
         pack::PackageSpec plan;
         plan.entries = Entries(1);
         WriteFileBytes(Package(4, 0), pack::BuildPackage(plan));
       },
       {4},
       0,
       0,
       false,
       true,
       [&] {
         // No call was noted in the next folder, so the new engine's library was not initialised.
         // The current engine's library did its part, since unpacking comes first.
         EXPECT_EQ(ReadFileText(Join(next, L"kalmun.calls")), "");
         EXPECT_EQ(ReadFileText(Join(current, L"kalmun.calls")),
                   "init " + Narrow(current) + "\nunpack table.bin\nuninit\n");
       }},
      {"the signed list of an engine replaced by another while its package is applied",
       "the other list copied into the new engine and verified in place of the signed one: the "
       "package's table.bin, which the signed list does not have, installed; success",
       "the signed list is held from its check until it is copied: the replacement fails, and "
       "so does the digest check of table.bin",
       [&] {
         engine();
         // The signed list has another table.bin than the package makes; the
         // forged one has what the package makes.
         const Bytes signedList = listOf({item("core.bin", core), item("data.txt", data),
                                          item("table.bin", FakeEnginePacked(oldTable))});
         // Differs from the signed list only in the digest of table.bin: the forged one fits what
         // the package produces, the signed one the packed old table. With the signed list in
         // force, the update must fail.
         const Bytes forged = listOf({item("core.bin", core), item("data.txt", data),
                                      item("table.bin", FakeEnginePacked(newTable))});
         Ship(4, PatchableSigned(signedList), signedList);
         WriteFileBytes(Join(download, L"forged.lst"), forged);
         // Tells the library in the current engine to copy the forged list over the staged one
         // while it unpacks table.bin, which is between the check of the list and its use.
         WriteFileText(Join(current, L"kalmun.txt"),
                       "replace=" + Narrow(Join(download, L"forged.lst")) + "|" +
                           Narrow(Join(update, L"00000004_compns.lst")) + "\n");
         pack::PackageSpec plan;
         plan.entries = Entries(1);
         WriteFileBytes(Package(4, 0), pack::BuildPackage(plan));
       },
       {4},
       0,
       0,
       false,
       false,
       [&] {
         // "replace held" is the library's note that the replacement did not succeed.
         EXPECT_EQ(ReadFileText(Join(current, L"kalmun.calls")),
                   "init " + Narrow(current) + "\nunpack table.bin\nreplace held\nuninit\n");
         EXPECT_NE(ReadFileBytes(Join(next, L"00000004_compns.lst")),
                   ReadFileBytes(Join(download, L"forged.lst")));
       }},
      {"IDs 4 and 5 in one call",
       "ID 5 copies the current engine over what ID 4 built; success with the old core.bin",
       "both built in the next engine folder, each verified; the map switched once",
       [&] {
         engine();
         Ship(4, Section(6, Fixture(L"list.sig")));
         const Bytes list5 = listOf({item("extra.bin", extra)});
         // Laid by hand, since Ship would not bring extra.bin. ID 5 has its own index, version 2,
         // and its own signed list.
         WriteFileBytes(Join(download, IdFile(5, L"_index.dat")),
                        Index(Section(2, SignWithTestKey(list5))));
         WriteFileBytes(Join(update, IdFile(5, L"_compns.lst")), list5);
         WriteFileBytes(Join(update, L"extra.bin"), extra);
       },
       {4, 5},
       1,
       0,
       false,
       true,
       [&] {
         // The core.bin of ID 4 must survive the build of ID 5. The two lists and extra.bin beside
         // it show that both components ended in the same folder.
         EXPECT_EQ(ReadFileBytes(Join(next, L"core.bin")), core);
         EXPECT_EQ(ReadFileBytes(Join(next, L"extra.bin")), extra);
         EXPECT_TRUE(Exists(Join(next, L"00000004_compns.lst")));
         EXPECT_TRUE(Exists(Join(next, L"00000005_compns.lst")));
         ExpectStagedMapSwitchesTo(next, installedMap);
       }},
      {"IDs 4 and 5 in one call, 4 bringing a new engine library and 5 a packed file",
       "ID 5 refuses the library ID 4 verified, as it is not the current engine's; failure",
       "ID 5 packs with the library ID 4 verified; both built, the map switched once",
       [&] {
         engine();
         Bytes library = ReadFileBytes(Join(current, L"kalmun.dll"));
         // One byte more changes the digest, so this library can be told from the current engine's
         // copy.
         library.push_back(0);  // another build of the library, loadable all the same
         const Bytes list4 = listOf({item("core.bin", core), item("kalmun.dll", library)});
         Ship(4, Section(6, SignWithTestKey(list4)), list4);
         WriteFileBytes(Join(update, L"kalmun.dll"), library);
         const Bytes list5 = listOf({item("table.bin", FakeEnginePacked(newTable))});
         WriteFileBytes(Join(download, IdFile(5, L"_index.dat")), Index(PatchableSigned(list5)));
         WriteFileBytes(Join(update, IdFile(5, L"_compns.lst")), list5);
         pack::PackageSpec plan;
         // Only the table entry is taken, as this list names no core.bin.
         plan.entries = {Entries(1)[1]};
         WriteFileBytes(Join(update, Wide(pack::PackageFileName(5, 5, 0))),
                        pack::BuildPackage(plan));
       },
       {4, 5},
       1,
       0,
       false,
       true,
       [&] {
         // Built again from the current engine's copy, which the run leaves alone; the one made
         // while laying the row was local to that lambda.
         Bytes library = ReadFileBytes(Join(current, L"kalmun.dll"));
         library.push_back(0);
         EXPECT_TRUE(ReadFileBytes(Join(next, L"kalmun.dll")) == library);
         EXPECT_TRUE(ReadFileBytes(Join(next, L"table.bin")) == FakeEnginePacked(newTable));
         EXPECT_EQ(ReadFileText(Join(next, L"kalmun.calls")),
                   "init " + Narrow(next) + "\npack table.bin\nuninit\n");
         ExpectStagedMapSwitchesTo(next, installedMap);
       }},
      {"an engine update over an installed engine component",
       "the retirement deletes the new engine's files from the folder it has just built; "
       "success, the staged map points at an empty engine",
       "the new engine stays whole and the staged map points at it",
       [&] {
         engine();
         // The installed index is what gives the retirement something to do; the other engine rows
         // go without one.
         Installed(4, 3);
         Ship(4, Section(6, Fixture(L"list.sig")));
       },
       {4},
       1,
       0,
       false,
       true,
       [&] {
         // kalmun.dll and table.bin are carried over from the current engine, the other three come
         // from the update.
         EXPECT_EQ(ListFolder(next),
                   (std::vector<std::wstring>{L"00000004_compns.lst", L"core.bin", L"data.txt",
                                              L"kalmun.dll", L"table.bin"}));
         EXPECT_EQ(ReadFileBytes(Join(next, L"core.bin")), core);
         ExpectStagedMapSwitchesTo(next, installedMap);
       }},
      {"a package whose entries the list names in other case",
       "applied and verified; success",
       "applied and verified; success",
       [&] {
         // The list says HELPER.DLL and the package helper.dll. This is the counterpart to the
         // refused rows: a difference in case alone must not turn a listed file away.
         patchable(OrdinaryList({item("HELPER.DLL", newTable)}),
                   {Entries()[0], Entries()[1], gen,
                    pack::PackageEntryFor("helper.dll", 0, oldTable, newTable, tablePatch)});
         WriteFileBytes(Join(product, L"helper.dll"), oldTable);
       },
       {7},
       1,
       0,
       false,
       true,
       [&] {
         EXPECT_TRUE(ReadFileBytes(Join(update, L"helper.dll")) == newTable);
         EXPECT_EQ(ReadFileBytes(Join(update, L"gnrec.inx")), newGen);
       }},
  };
  // The order within a row is fixed: empty the folders, lay the update, take the digests, run,
  // take them again, and only then run the row's own check, which may write into the folders.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attack);
    for (const std::wstring& folder : {product, download, update}) {
      RemoveTree(folder);
      CreateDirectoryW(folder.c_str(), nullptr);
    }
    // Set again for each row, because section.ini lies in the product folder that was just
    // removed.
    Setting(section, "DIFF_FTR", "1");
    Setting(section, "DIFF_AVL", "1");
    row.lay();
    const FolderDigests before = digests();
    unsigned status;
    EXPECT_EQ(Run(row.ids, &status, 1), row.result);
    EXPECT_EQ(status, row.status);
    const FolderDigests after = digests();
    // Compares the fact of a change with what the row expects, so an update that should change a
    // folder and does not fails as well.
    EXPECT_EQ(before.product != after.product, row.productChanges);
    // No row may change the download folder, whether its update succeeds or not.
    EXPECT_EQ(before.download, after.download);
    EXPECT_EQ(before.update != after.update, row.updateChanges);
    // A row with nothing more to check carries nullptr, and calling an empty std::function would
    // throw.
    if (row.check) row.check();
    std::printf(
        "%-72s\n  before: %s\n  now:    %s (result %d, status %u)\n"
        "  product %.8s -> %.8s, download %.8s -> %.8s, update %.8s -> %.8s\n",
        row.attack, row.before, row.now, row.result, row.status, before.product.c_str(),
        after.product.c_str(), before.download.c_str(), after.download.c_str(),
        before.update.c_str(), after.update.c_str());
    // Sent out row by row, so the results so far can be read even if a later row blocks or ends
    // the process.
    std::fflush(stdout);
  }
}

}  // namespace
}  // namespace vorq::test
