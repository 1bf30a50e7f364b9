// The signature-index merge of the Gn family end to end, through the loaded
// DLL on real folders: both roads, the series variants, the retired
// families, the component check, and what a merge leaves in the settings
// and the logs.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apex_pack.h"
#include "common/md5.h"
#include "gn_case.h"
#include "inx_pack.h"
#include "support/log_lines.h"
#include "support/machine_state.h"
#include "support/test_support.h"
#include "update_index_pack.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

using pack::SeriesStep;

constexpr const char* kReportKeys[] = {"ZTSRPT_ZTINXCOR", "ZTSRPT_ENINXCOR", "ZTSRPT_ROLLBACK_SUCC",
                                       "ZTSRPT_ROLLBACK_ATTMPT_OVER"};

std::wstring W(const std::string& s) {
  return std::wstring(s.begin(), s.end());
}
std::wstring StepFile(const char* prefix, const SeriesStep& s) {
  return W(pack::StepFileName(prefix, s.major, s.minor));
}

// The records each step's incremental file carries, the same for every test.
std::vector<GnRecord> StepRecords(const SeriesStep& s) {
  return pack::GnRandomRecords(60, 2000, s.major * 100 + s.minor, static_cast<uint8_t>(s.minor));
}
std::vector<GnRecord> InstalledRecords() {
  return pack::GnSortedUnique(pack::GnRandomRecords(600, 2000, 9, 0));
}

// Every file of a folder but its logs, with its bytes.
std::map<std::wstring, Bytes> Snapshot(const std::wstring& folder) {
  std::map<std::wstring, Bytes> out;
  for (const std::wstring& name : ListFolder(folder))
    if (name != L"logs") out[name] = ReadFileBytes(Join(folder, name));
  return out;
}

// The files of a folder listing that are not the Apex or Apexcfc family's or
// the SML indexes'.
std::vector<std::wstring> GnSide(std::vector<std::wstring> names) {
  std::erase_if(names, [](const std::wstring& n) {
    for (const wchar_t* prefix :
         {L"ae", L"ap", L"ce", L"cf", L"se", L"sa", L"fe", L"sf", L"ne", L"sn"})
      if (n.starts_with(prefix)) return true;
    return n == L"sigapmta.inx";
  });
  return names;
}

class SignatureMerge : public ::testing::Test {
 protected:
  LoadedDll dll;
  TempDir dir;
  std::wstring product = dir.Sub(L"product"), download = dir.Sub(L"download"),
               update = dir.Sub(L"update");
  TempDir scanner;
  ScannerRegistration registration{scanner.path() + L"\\"};
  std::string settings = Narrow(scanner / L"section.ini");

  void SetUp() override {
    ASSERT_TRUE(dll.loaded());
    CreateDirectoryW(Join(product, L"logs").c_str(), nullptr);
    // Reporting is on, so that the report reset of old installations stays
    // out of the way, and every report flag is raised.
    WritePrivateProfileStringA("UPDATE", "ZTSRPT", "1", settings.c_str());
    for (const char* key : kReportKeys)
      WritePrivateProfileStringA("UPDATE", key, "1", settings.c_str());
  }

  int ReportKey(const char* key) {
    return GetPrivateProfileIntA("UPDATE", key, -1, settings.c_str());
  }
  std::vector<std::wstring> ProductLog() {
    return LogMessages(Join(product, L"logs\\bkupcft.log"));
  }

  // Update indexes of update ID `id`: the installed one (unless the
  // installation has none) and the new one at the series' last step.
  void Indexes(uint32_t id, const std::string& steps, const SeriesStep* installed) {
    std::vector<SeriesStep> all = pack::SeriesSteps(steps);
    pack::UpdateIndexSpec plan;
    plan.body = pack::TextBytes(pack::BuildSeriesText(steps));
    plan.major = all.back().major;
    plan.minor = all.back().minor;
    wchar_t name[32];
    swprintf(name, 32, L"%08x_index.dat", id);
    WriteFileBytes(Join(download, name), pack::BuildUpdateIndex(plan));
    if (!installed) return;
    plan.major = installed->major;
    plan.minor = installed->minor;
    WriteFileBytes(Join(product, name), pack::BuildUpdateIndex(plan));
  }
  void ShipGn(const std::vector<SeriesStep>& steps) {
    for (const SeriesStep& s : steps)
      WriteFileBytes(Join(update, StepFile("gn", s)), pack::BuildGnFile(StepRecords(s)));
  }
  void ShipBk(const std::vector<SeriesStep>& steps) {
    for (const SeriesStep& s : steps)
      WriteFileBytes(Join(update, StepFile("bk", s)), pack::BuildGnFile({pack::MakeGnRecord(1)}));
  }
  // The Apex and Apexcfc families' and the SML indexes' files of the steps
  // (and of an installation at or past each one's base), so that the family
  // steps after the Gn merge have their files.
  void LayApex(uint32_t id, const std::vector<SeriesStep>& steps, bool installed,
               bool smlInstalled = false) {
    for (const pack::SampleFile& f : pack::ApexFamilyFiles(id, steps, installed))
      if (f.folder != "expected") WriteFileBytes(dir / W(f.folder + "\\" + f.name), f.bytes);
    for (const pack::SampleFile& f : pack::SmlFamilyFiles(id, steps, smlInstalled))
      if (f.folder != "expected") WriteFileBytes(dir / W(f.folder + "\\" + f.name), f.bytes);
  }
  // Every SML part that a merge of these steps writes is in updateFolder
  // with the expected bytes. Returns their names.
  std::vector<std::wstring> ExpectSml(uint32_t id, const std::vector<SeriesStep>& applied,
                                      bool smlInstalled, const std::string& what) {
    std::vector<std::wstring> names;
    for (const pack::SampleFile& f : pack::SmlFamilyFiles(id, applied, smlInstalled)) {
      if (f.folder != "expected") continue;
      names.push_back(W(f.name));
      EXPECT_EQ(ReadFileBytes(Join(update, W(f.name))), f.bytes) << what << " " << f.name;
    }
    return names;
  }
  // The part `name` that a merge of these steps writes.
  static Bytes PartExpected(const char* name, uint32_t id, const std::vector<SeriesStep>& applied,
                            bool installed) {
    for (const pack::SampleFile& f : pack::ApexFamilyFiles(id, applied, installed))
      if (f.folder == "expected" && f.name == name) return f.bytes;
    ADD_FAILURE() << "no expected " << name;
    return {};
  }
  // Both parts of update ID 1 that a merge of these steps writes.
  void ExpectParts(const std::vector<SeriesStep>& applied, bool installed, const char* what) {
    EXPECT_EQ(ReadFileBytes(Join(update, L"apx00001.inx")),
              PartExpected("apx00001.inx", 1, applied, installed))
        << what;
    EXPECT_EQ(ReadFileBytes(Join(update, L"cfc00001.inx")),
              PartExpected("cfc00001.inx", 1, applied, installed))
        << what;
  }
  void InstallGn() {
    WriteFileBytes(Join(product, L"genmlwnm.inx"), pack::BuildGnFile(InstalledRecords()));
  }
  // The merged index that the given steps make from the given start, and an
  // inccmpnt.lst that holds its digest.
  Bytes Expect(const std::vector<GnRecord>& start, const std::vector<SeriesStep>& applied) {
    std::vector<std::vector<GnRecord>> inputs{start};
    for (const SeriesStep& s : applied) inputs.push_back(StepRecords(s));
    Bytes expected = pack::ExpectedGnMergeFile(inputs);
    ListDigest(expected);
    return expected;
  }
  void ListDigest(const Bytes& bytes) {
    pack::ComponentFileEntry e{"genmlwnm.inx", {}};
    CMd5().DigestBuffer(bytes.data(), bytes.size(), e.digest.data());
    WriteFileBytes(Join(update, L"inccmpnt.lst"), pack::BuildComponentFile({e}));
  }

  int Internet(unsigned* status) {
    return dll.Get<IncUpdtMergeInxForInternetFn>("IncUpdtMergeInxForInternet")(
        product.c_str(), download.c_str(), update.c_str(), status);
  }
  int IdList(uint32_t id, int32_t road, unsigned* status) {
    UpdateIdEntry entry{};
    entry.updateId = id;
    return dll.Get<IncUpdtMergeInxForUpdateIdListFn>("IncUpdtMergeInxForUpdateIdList")(
        &entry, 1, 0, road, product.c_str(), download.c_str(), update.c_str(), status);
  }
};

// Installed at (438, 2), the update brings daily steps and a weekly and a
// monthly one; the index selects four steps, whose files are merged into
// the installed index, each export on a fresh installation.
TEST(SignatureMergeSample, ExportsMergeTheSampleIntoWhatThePublisherExpects) {
  pack::SampleCase sample = pack::BuildGnSample(3000);
  ASSERT_EQ(sample.applied.size(), 4u);
  for (const char* name : {"IncUpdtMergeInxForInternet", "IncUpdtMergeInxForInternetA"}) {
    LoadedDll dll;
    TempDir dir, scanner;
    ScannerRegistration registration(scanner.path() + L"\\");
    std::string settings = Narrow(scanner / L"section.ini");
    WritePrivateProfileStringA("UPDATE", "ZTSRPT", "1", settings.c_str());
    for (const char* key : kReportKeys)
      WritePrivateProfileStringA("UPDATE", key, "1", settings.c_str());
    for (const char* folder : {"product", "product\\logs", "download", "update", "expected"})
      CreateDirectoryW((dir / W(folder)).c_str(), nullptr);
    for (const pack::SampleFile& f : sample.files)
      if (!f.name.empty()) WriteFileBytes(dir / W(f.folder + "\\" + f.name), f.bytes);
    std::wstring product = dir / L"product", download = dir / L"download", update = dir / L"update";
    auto before = Snapshot(product);

    unsigned status = 0xDEADBEEF;
    int result = std::string(name).back() == 'A'
                     ? dll.Get<IncUpdtMergeInxForInternetAFn>(name)(Narrow(product).c_str(),
                                                                    Narrow(download).c_str(),
                                                                    Narrow(update).c_str(), &status)
                     : dll.Get<IncUpdtMergeInxForInternetFn>(name)(
                           product.c_str(), download.c_str(), update.c_str(), &status);
    EXPECT_EQ(result, 1) << name;
    EXPECT_EQ(status, 0u) << name;
    EXPECT_EQ(ReadFileBytes(update + L"\\genmlwnm.inx"),
              ReadFileBytes(dir / L"expected\\genmlwnm.inx"))
        << name;
    // The incremental Gn files are consumed; the daily files of steps past
    // the retired range stay, and so does the list.
    EXPECT_EQ(ReadFileBytes(update + L"\\apx00001.inx"),
              ReadFileBytes(dir / L"expected\\apx00001.inx"))
        << name;
    EXPECT_EQ(ReadFileBytes(update + L"\\cfc00001.inx"),
              ReadFileBytes(dir / L"expected\\cfc00001.inx"))
        << name;
    // The Apex and Apexcfc parts are rewritten, the SML parts are written;
    // the new meta index stays.
    std::vector<std::wstring> left{L"apx00001.inx", L"cfc00001.inx", L"genmlwnm.inx",
                                   L"inccmpnt.lst", L"sigapmta.inx"};
    for (const pack::SampleFile& f : sample.files) {
      if (f.folder != "expected" || !f.name.starts_with("s")) continue;
      EXPECT_EQ(ReadFileBytes(update + L"\\" + W(f.name)), f.bytes) << name << " " << f.name;
      left.push_back(W(f.name));
    }
    EXPECT_EQ(left.size(), 8u);
    for (const SeriesStep& s : sample.applied) left.push_back(StepFile("bk", s));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(ListFolder(update), left) << name;
    EXPECT_EQ(Snapshot(product), before) << name;
    for (const char* key : kReportKeys)
      EXPECT_EQ(GetPrivateProfileIntA("UPDATE", key, -1, settings.c_str()), 0) << key;
  }
}

// Past the installed (438, 1): D(438, 2), W(438, 3), D(439, 1). The index
// takes the daily steps and passes the weekly one; the files present take
// the weekly step and the daily one after it.
TEST_F(SignatureMerge, RoadSelectorChoosesTheSteps) {
  const SeriesStep installed{'D', 438, 1}, d2{'D', 438, 2}, w3{'W', 438, 3}, d1{'D', 439, 1};
  struct {
    const char* road;
    int32_t selector;  // for the update-ID list; -1: the Internet export
    std::vector<SeriesStep> applied;
    SeriesStep left;
  } cases[] = {{"Internet export", -1, {d2, d1}, w3},
               {"list, selector 0x101", 0x101, {d2, d1}, w3},
               {"list, selector 0x100", 0x100, {w3, d1}, d2},
               {"list, selector 0", 0, {w3, d1}, d2}};
  for (const auto& c : cases) {
    for (const std::wstring& name : ListFolder(update)) DeleteFileW(Join(update, name).c_str());
    Indexes(1, pack::LongSeries(437, "DDWD"), &installed);
    InstallGn();
    ShipGn({d2, w3, d1});
    ShipBk({d2, w3, d1});
    LayApex(1, {d2, w3, d1}, true);
    Bytes expected = Expect(InstalledRecords(), c.applied);
    unsigned status = 0xDEADBEEF;
    int result = c.selector < 0 ? Internet(&status) : IdList(1, c.selector, &status);
    EXPECT_EQ(result, 1) << c.road;
    EXPECT_EQ(status, 0u) << c.road;
    EXPECT_EQ(ReadFileBytes(Join(update, L"genmlwnm.inx")), expected) << c.road;
    ExpectParts(c.applied, true, c.road);
    EXPECT_EQ(ExpectSml(1, c.applied, false, c.road).size(), 3u);
    EXPECT_TRUE(Exists(Join(update, StepFile("gn", c.left)))) << c.road;
    for (const SeriesStep& s : c.applied) EXPECT_FALSE(Exists(Join(update, StepFile("gn", s))));
  }
  // The Path export is the road of selector 0.
  Indexes(1, pack::LongSeries(437, "DDWD"), &installed);
  ShipGn({d2, w3, d1});
  LayApex(1, {d2, w3, d1}, true);
  Bytes expected = Expect(InstalledRecords(), {w3, d1});
  unsigned status = 0xDEADBEEF;
  EXPECT_EQ(dll.Get<IncUpdtMergeInxForPathFn>("IncUpdtMergeInxForPath")(
                product.c_str(), download.c_str(), update.c_str(), &status),
            1);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ReadFileBytes(Join(update, L"genmlwnm.inx")), expected);
  EXPECT_EQ(ExpectSml(1, {w3, d1}, false, "Path export").size(), 3u);
}

// Past the installed D(438, 1): D(438, 2), X(438, 3), D(439, 1), X(439, 2),
// D(440, 1). The index's first selection takes the daily step (438, 2) and
// passes the first monthly one; without the daily files of its steps the
// selection is made again with the monthly steps, and (438, 2) is dropped.
TEST_F(SignatureMerge, MissingDailyFileTakesTheMonthlySteps) {
  const SeriesStep installed{'D', 438, 1}, d2{'D', 438, 2}, x3{'X', 438, 3}, x2{'X', 439, 2},
      d1{'D', 440, 1};
  struct {
    std::vector<SeriesStep> daily;
    std::vector<SeriesStep> applied;
    SeriesStep left;
  } cases[] = {{{d2, x2, d1}, {d2, x2, d1}, x3}, {{d2, x2}, {x3, x2, d1}, d2}};
  for (const auto& c : cases) {
    for (const std::wstring& name : ListFolder(update)) DeleteFileW(Join(update, name).c_str());
    Indexes(1, pack::LongSeries(437, "DDXDXD"), &installed);
    InstallGn();
    ShipGn({d2, x3, x2, d1});
    ShipBk(c.daily);
    LayApex(1, {d2, x3, x2, d1}, true);
    Bytes expected = Expect(InstalledRecords(), c.applied);
    unsigned status = 0xDEADBEEF;
    EXPECT_EQ(Internet(&status), 1) << c.daily.size();
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(ReadFileBytes(Join(update, L"genmlwnm.inx")), expected) << c.daily.size();
    ExpectParts(c.applied, true, "monthly");
    EXPECT_EQ(ExpectSml(1, c.applied, false, "monthly").size(), 3u);
    EXPECT_TRUE(Exists(Join(update, StepFile("gn", c.left)))) << c.daily.size();
  }
}

// Installed at (437, 1), before the family existed: the merge starts from a
// zero index, whatever lies in the product folder.
TEST_F(SignatureMerge, InstallationBelowTheBaseStartsFromAZeroIndex) {
  const SeriesStep installed{'D', 437, 1}, w3{'W', 438, 3}, d1{'D', 439, 1};
  Indexes(1, pack::LongSeries(437, "DDWD"), &installed);
  InstallGn();
  ShipGn({w3, d1});
  ShipBk({w3, d1});
  LayApex(1, {w3, d1}, false);
  Bytes expected = Expect({}, {w3, d1});
  auto before = Snapshot(product);
  unsigned status = 0xDEADBEEF;
  EXPECT_EQ(Internet(&status), 1);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ReadFileBytes(Join(update, L"genmlwnm.inx")), expected);
  // No part is installed: each family's one new part holds the new records
  // alone.
  ExpectParts({w3, d1}, false, "below the base");
  EXPECT_EQ(ExpectSml(1, {w3, d1}, false, "below the base").size(), 3u);
  EXPECT_EQ(Snapshot(product), before);
}

// Failures: the status, the merged files left in updateFolder with every
// downloaded file still there, the product folder untouched, the report flags
// kept, and the failure line in the log.
TEST_F(SignatureMerge, FailuresLeaveTheirStatusAndTheProductFolder) {
  const SeriesStep installed{'D', 438, 1}, s2{'D', 438, 2}, s3{'D', 438, 3}, s4{'D', 438, 4};
  const std::string steps = pack::LongSeries(437, "DDDD");
  struct Case {
    const char* what;
    unsigned status;
    std::function<void()> arrange;
    std::vector<std::wstring> left;  // updateFolder afterwards
    bool mergedLeft;
  } cases[] = {
      {"equal versions",
       1013,
       [&] { Indexes(1, steps, &s4); },
       {L"bk043802.inx", L"bk043803.inx", L"bk043804.inx", L"gn043802.inx", L"gn043803.inx",
        L"gn043804.inx", L"inccmpnt.lst"},
       false},
      {"corrupt second incremental file",
       1015,
       [&] {
         Bytes bad = pack::BuildGnFile(StepRecords(s3));
         bad[100] ^= 0x40;
         WriteFileBytes(Join(update, L"gn043803.inx"), bad);
       },
       {L"bk043802.inx", L"bk043803.inx", L"bk043804.inx", L"gn043802.inx", L"gn043803.inx",
        L"gn043804.inx", L"inccmpnt.lst"},
       false},
      {"no inccmpnt.lst",
       1019,
       [&] { DeleteFileW(Join(update, L"inccmpnt.lst").c_str()); },
       {L"bk043802.inx", L"bk043803.inx", L"bk043804.inx", L"genmlwnm.inx", L"gn043802.inx",
        L"gn043803.inx", L"gn043804.inx"},
       true},
      {"another digest in inccmpnt.lst",
       1019,
       [&] {
         ListDigest({1, 2, 3});
       },
       {L"bk043802.inx", L"bk043803.inx", L"bk043804.inx", L"genmlwnm.inx", L"gn043802.inx",
        L"gn043803.inx", L"gn043804.inx", L"inccmpnt.lst"},
       true},
  };
  for (const Case& c : cases) {
    for (const std::wstring& name : ListFolder(update)) DeleteFileW(Join(update, name).c_str());
    DeleteFileW(Join(product, L"logs\\bkupcft.log").c_str());
    for (const char* key : kReportKeys)
      WritePrivateProfileStringA("UPDATE", key, "1", settings.c_str());
    Indexes(1, steps, &installed);
    InstallGn();
    ShipGn({s2, s3, s4});
    ShipBk({s2, s3, s4});
    LayApex(1, {s2, s3, s4}, true);
    Bytes expected = Expect(InstalledRecords(), {s2, s3, s4});
    c.arrange();
    auto before = Snapshot(product);
    unsigned status = 0xDEADBEEF;
    EXPECT_EQ(Internet(&status), 0) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(GnSide(ListFolder(update)), c.left) << c.what;
    if (c.mergedLeft) {
      EXPECT_EQ(ReadFileBytes(Join(update, L"genmlwnm.inx")), expected) << c.what;
      EXPECT_EQ(ExpectSml(1, {s2, s3, s4}, false, c.what).size(), 3u);
    }
    EXPECT_EQ(Snapshot(product), before) << c.what;
    for (const char* key : kReportKeys) EXPECT_EQ(ReportKey(key), 1) << c.what << " " << key;
    std::vector<std::wstring> log = ProductLog();
    ASSERT_FALSE(log.empty()) << c.what;
    EXPECT_EQ(log.back(), L"IncUpdtMergeInxForInternet IncUpdtMergeInx (Internet) failed : " +
                              std::to_wstring(c.status))
        << c.what;
  }
  // The corrupt file's findings come before the failure line.
  for (const std::wstring& name : ListFolder(update)) DeleteFileW(Join(update, name).c_str());
  DeleteFileW(Join(product, L"logs\\bkupcft.log").c_str());
  Indexes(1, steps, &installed);
  ShipGn({s2, s4});
  Bytes bad = pack::BuildGnFile(StepRecords(s3));
  bad.push_back(0);
  WriteFileBytes(Join(update, L"gn043803.inx"), bad);
  unsigned status = 0;
  EXPECT_EQ(Internet(&status), 0);
  std::vector<std::wstring> log = ProductLog();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(std::vector<std::wstring>(log.end() - 4, log.end()),
            (std::vector<std::wstring>{
                L"GnGetInxData File is corrupt",
                L"GnGetInxData File name : " + Join(update, L"gn043803.inx"),
                L"GnGetInxData [ActualRecordCount : 60] [ExpectedRecordCount : 60]",
                L"IncUpdtMergeInxForInternet IncUpdtMergeInx (Internet) failed : 1015"}));
}

// The retired families' incremental files of the series' steps, by update
// ID: which are deleted before the merge and which stay.
TEST_F(SignatureMerge, RetiredFamilyFilesAreDeletedByTheirRanges) {
  struct Row {
    const char* pattern1;
    const char* pattern3;  // null: the row is for update ID 1 only
    SeriesStep from1, to1, from3, to3;
    bool bounded;
  };
  const Row rows[] = {
      {"bk", nullptr, {0, 0, 0}, {0, 438, 1}, {}, {}, true},
      {"bn", nullptr, {0, 41, 16}, {0, 438, 1}, {}, {}, true},
      {"be", nullptr, {0, 41, 16}, {0, 438, 1}, {}, {}, true},
      {"bu", nullptr, {0, 41, 16}, {0, 438, 1}, {}, {}, true},
      {"bt", "et", {0, 300, 1}, {0, 438, 1}, {0, 1, 1}, {0, 59, 1}, true},
      {"bx", "ex", {0, 300, 1}, {}, {0, 1, 1}, {}, false},
      {"bc", "ec", {0, 300, 1}, {0, 438, 1}, {0, 1, 1}, {0, 59, 1}, true},
      {"bg", "eg", {0, 300, 1}, {0, 438, 1}, {0, 1, 1}, {0, 59, 1}, true},
      {"gn", "gn", {0, 380, 1}, {0, 438, 1}, {0, 15, 1}, {0, 59, 1}, true},
      {"ax", "ax", {0, 380, 1}, {}, {0, 15, 1}, {}, false},
      {"ag", "ag", {0, 380, 1}, {}, {0, 15, 1}, {}, false},
      {"mx", "mx", {0, 380, 1}, {0, 438, 1}, {0, 15, 1}, {0, 59, 1}, true},
      {"mt", "mt", {0, 380, 1}, {0, 438, 1}, {0, 15, 1}, {0, 59, 1}, true},
  };
  auto older = [](const SeriesStep& a, const SeriesStep& b) {
    return a.major < b.major || (a.major == b.major && a.minor < b.minor);
  };
  struct {
    uint32_t id;
    uint32_t weeklySteps;  // the series: weekly steps (n, 1), then a daily one
    std::vector<uint32_t> majors;
    SeriesStep base;
  } ids[] = {{1, 438, {41, 42, 299, 300, 379, 380, 437, 438, 439}, {'D', 438, 1}},
             {3, 59, {1, 14, 15, 41, 42, 58, 59, 60}, {'D', 59, 1}}};
  for (const auto& id : ids) {
    for (const std::wstring& name : ListFolder(update)) DeleteFileW(Join(update, name).c_str());
    // Nothing installed: every step of the series is applied.
    Indexes(id.id, std::string(id.weeklySteps, 'W') + "D", nullptr);
    std::vector<SeriesStep> merged;
    std::map<std::wstring, bool> stays;
    for (uint32_t major : id.majors) {
      SeriesStep s{major <= id.weeklySteps ? 'W' : 'D', major, 1};
      for (const Row& row : rows) {
        const char* pattern = id.id == 1 ? row.pattern1 : row.pattern3;
        for (const char* p : {row.pattern1, row.pattern3}) {
          if (!p) continue;
          std::wstring name = StepFile(p, s);
          bool deleted = false;
          if (p == pattern) {
            const SeriesStep& from = id.id == 1 ? row.from1 : row.from3;
            const SeriesStep& to = id.id == 1 ? row.to1 : row.to3;
            deleted = !older(s, from) && (!row.bounded || older(s, to));
          }
          // A file of a pattern that another row deletes is that row's.
          stays[name] = stays.count(name) ? stays[name] && !deleted : !deleted;
        }
      }
      if (!older(s, id.base)) merged.push_back(s);
      for (auto& [name, keep] : stays)
        if (!Exists(Join(update, name))) WriteFileBytes(Join(update, name), {0x42});
    }
    ShipGn(merged);
    LayApex(id.id, merged, false);
    Bytes expected = Expect({}, merged);
    unsigned status = 0xDEADBEEF;
    int result = id.id == 1 ? Internet(&status) : IdList(3, 1, &status);
    EXPECT_EQ(result, 1) << id.id;
    EXPECT_EQ(status, 0u) << id.id;
    // The Gn files at and past the base were kept by the clean-up, merged
    // and consumed.
    EXPECT_EQ(ReadFileBytes(Join(update, L"genmlwnm.inx")), expected) << id.id;
    for (const char* part : {"apx00001.inx", "cfc00001.inx"}) {
      std::string name = part;
      if (id.id == 3) name[0] = 'e';
      EXPECT_EQ(ReadFileBytes(Join(update, W(name))),
                PartExpected(name.c_str(), id.id, merged, false))
          << id.id << " " << name;
    }
    EXPECT_EQ(ExpectSml(id.id, merged, false, "retired").size(), 3u);
    for (const SeriesStep& s : merged) stays[StepFile("gn", s)] = false;
    for (const auto& [name, keep] : stays)
      EXPECT_EQ(Exists(Join(update, name)), keep) << id.id << " " << Narrow(name);
  }
}

// The Apex family through the export: the installed part 5 (range keys 0 to
// 0xFF) is split by the new meta into parts 5 and 9 and receives the new
// records of two steps less the exclusions; installed part 6 gains nothing
// and gets no file. The Apexcfc part listed in the same meta indexes is
// merged alongside.
TEST_F(SignatureMerge, ApexPartsAreSplitAndRewrittenFromTheSteps) {
  using pack::MakeApexMeta;
  using pack::MakeApexRecord;
  const SeriesStep installed{'D', 438, 1}, s2{'D', 438, 2}, s3{'D', 438, 3};
  Indexes(1, pack::LongSeries(437, "DDD"), &installed);
  InstallGn();
  ShipGn({s2, s3});
  ShipBk({s2, s3});
  Expect(InstalledRecords(), {s2, s3});
  // The meta indexes list the Apexcfc part and the SML indexes' parts too.
  auto withOthers = [](std::vector<ApexMetaRecord> metas) {
    metas.push_back(pack::ApexcfcFamilyMeta());
    for (const ApexMetaRecord& m : pack::SmlFamilyMetas()) metas.push_back(m);
    return pack::BuildApexMetaFile(metas);
  };
  WriteFileBytes(
      Join(product, L"sigapmta.inx"),
      withOthers({MakeApexMeta(1, 0, 0xFF, 5, 1), MakeApexMeta(1, 0x100, 0xFFFF, 6, 2)}));
  WriteFileBytes(Join(update, L"sigapmta.inx"),
                 withOthers({MakeApexMeta(1, 0, 0x7F, 5, 1), MakeApexMeta(1, 0x80, 0xFF, 9, 3),
                             MakeApexMeta(1, 0x100, 0xFFFF, 6, 2)}));
  for (const pack::SampleFile& f : pack::ApexcfcFamilyFiles(1, {s2, s3}, true))
    if (f.folder != "expected") WriteFileBytes(dir / W(f.folder + "\\" + f.name), f.bytes);
  const ApexRecord a = MakeApexRecord(0x00100001, 1, 1), b = MakeApexRecord(0x00100002, 2, 2),
                   c = MakeApexRecord(0x00900001, 3, 3), d = MakeApexRecord(0x01000001, 4, 4);
  WriteFileBytes(Join(product, L"apx00005.inx"), pack::BuildApexClientFile({a, b, c}));
  WriteFileBytes(Join(product, L"apx00006.inx"), pack::BuildApexClientFile({d}));
  // Step 2 brings id 2 again (the installed one stays) and id 7; step 3
  // brings id 8, which an exclusion keeps out, and an exclusion removes id 3.
  const ApexRecord dup = MakeApexRecord(0x00200000, 2, 9), n7 = MakeApexRecord(0x00A00000, 7, 7),
                   n8 = MakeApexRecord(0x00050000, 8, 8);
  WriteFileBytes(Join(update, L"ap043802.inx"), pack::BuildApexServerFile({n7, dup}));
  WriteFileBytes(Join(update, L"ap043803.inx"), pack::BuildApexServerFile({n8}));
  WriteFileBytes(Join(update, L"ae043802.inx"), pack::BuildApxxFile({{3, 0x00900001}}));
  WriteFileBytes(Join(update, L"ae043803.inx"), pack::BuildApxxFile({{8, 0x00050000}}));
  auto before = Snapshot(product);
  unsigned status = 0xDEADBEEF;
  EXPECT_EQ(Internet(&status), 1);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ReadFileBytes(Join(update, L"apx00005.inx")), pack::BuildApexClientFile({a, b}));
  EXPECT_EQ(ReadFileBytes(Join(update, L"apx00009.inx")), pack::BuildApexClientFile({n7}));
  EXPECT_EQ(ReadFileBytes(Join(update, L"cfc00001.inx")),
            PartExpected("cfc00001.inx", 1, {s2, s3}, true));
  EXPECT_EQ(ExpectSml(1, {s2, s3}, false, "split").size(), 3u);
  EXPECT_EQ(
      ListFolder(update),
      (std::vector<std::wstring>{L"apx00005.inx", L"apx00009.inx", L"bk043802.inx", L"bk043803.inx",
                                 L"cfc00001.inx", L"genmlwnm.inx", L"inccmpnt.lst", L"sai00001.inx",
                                 L"sfi00001.inx", L"sigapmta.inx", L"sni00001.inx"}));
  EXPECT_EQ(Snapshot(product), before);
  // A new meta that renumbers an installed part fails the family step.
  for (const std::wstring& name : ListFolder(update)) DeleteFileW(Join(update, name).c_str());
  ShipGn({s2, s3});
  ShipBk({s2, s3});
  Expect(InstalledRecords(), {s2, s3});
  LayApex(1, {s2, s3}, false);
  WriteFileBytes(Join(update, L"sigapmta.inx"),
                 pack::BuildApexMetaFile({MakeApexMeta(1, 0, 0xFFFF, 7, 1)}));
  EXPECT_EQ(Internet(&status), 0);
  EXPECT_EQ(status, 1015u);
}

// Installed at (491, 1), the SML indexes' base: each index's installed part
// loses the entries that the steps' exclusions name and gains their new
// entries, through both exports and for update ID 3 past its own base; the
// exclusion and incremental files are consumed.
TEST_F(SignatureMerge, SmlPartsMergeTheStepsAndTheirExclusions) {
  struct {
    uint32_t id;
    SeriesStep installed, s2, s3;
  } ids[] = {{1, {'D', 491, 1}, {'D', 491, 2}, {'D', 491, 3}},
             {3, {'D', 111, 1}, {'D', 111, 2}, {'D', 111, 3}}};
  for (const auto& c : ids) {
    for (const std::wstring& name : ListFolder(update)) DeleteFileW(Join(update, name).c_str());
    for (const std::wstring& name : ListFolder(product))
      if (name != L"logs") DeleteFileW(Join(product, name).c_str());
    Indexes(c.id, pack::LongSeries(c.installed.major - 1, "DDD"), &c.installed);
    InstallGn();
    ShipGn({c.s2, c.s3});
    ShipBk({c.s2, c.s3});
    LayApex(c.id, {c.s2, c.s3}, true, true);
    Expect(InstalledRecords(), {c.s2, c.s3});
    unsigned status = 0xDEADBEEF;
    EXPECT_EQ(c.id == 1 ? Internet(&status) : IdList(3, 1, &status), 1) << c.id;
    EXPECT_EQ(status, 0u) << c.id;
    const std::string what = "update ID " + std::to_string(c.id);
    std::vector<std::wstring> parts = ExpectSml(c.id, {c.s2, c.s3}, true, what);
    EXPECT_EQ(parts.size(), 3u);
    for (const std::wstring& part : parts)
      EXPECT_NE(ReadFileBytes(Join(update, part)), ReadFileBytes(Join(product, part))) << what;
    for (const char* prefix : {"se", "sa", "fe", "sf", "ne", "sn"})
      for (const SeriesStep& s : {c.s2, c.s3})
        EXPECT_FALSE(Exists(Join(update, StepFile(prefix, s)))) << what << " " << prefix;
  }
}

}  // namespace
}  // namespace vorq::test
