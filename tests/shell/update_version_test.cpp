/*
 * Exercises the reading and comparing of update index versions, and the list of update steps built
 * from them, on real files in temporary folders. Index files are packed in memory, then written as
 * the installed index in the product folder or as the new one in the download folder. The
 * functions under test read them back from there, and their result, status and list are compared
 * with the expected ones. Outputs are often preset to odd values, which shows whether a call wrote
 * them.
 */
#include "catalogue/update_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/status.h"
#include "platform/file.h"
#include "support/test_support.h"
#include "update_index_pack.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

// Each letter of `steps` stands for one step of the series text, D for a daily and W for a weekly
// one. The version in the header is set apart from that text, so a test can make the two disagree.
Bytes IndexFile(uint32_t major, uint32_t minor, const std::string& steps) {
  pack::UpdateIndexSpec plan;
  plan.major = major;
  plan.minor = minor;
  plan.entryCount = 2;
  plan.body = pack::TextBytes(pack::BuildSeriesText(steps));
  return pack::BuildUpdateIndex(plan);
}

// `dir` has to stay the first member: the paths below it are built from it in declaration order,
// and it is destroyed after them.
struct Folders {
  TempDir dir;
  std::wstring product = dir.Sub(L"product"), download = dir.Sub(L"download"),
               update = dir.Sub(L"update");
  std::wstring installed = product + L"\\00000001_index.dat";
  std::wstring fresh = download + L"\\00000001_index.dat";
};

// A null list gives an empty vector, which is what the failing cases expect.
std::vector<std::pair<uint32_t, uint32_t>> Versions(const UpdateSeriesList* list) {
  std::vector<std::pair<uint32_t, uint32_t>> v;
  for (; list; list = list->next) v.push_back({list->Major, list->Minor});
  return v;
}

TEST(ReadUpdateIndex, ReadsTheVersionAndTheText) {
  Folders f;
  test::WriteFileBytes(f.fresh, IndexFile(2, 1, "DWD"));
  UpdateIndexInfo info{};
  ASSERT_TRUE(ReadUpdateIndex(f.fresh.c_str(), &info));
  EXPECT_EQ(info.Major, 2u);
  EXPECT_EQ(info.Minor, 1u);
  EXPECT_EQ(std::string(info.text),
            "1"
            "0001;"
            "1");
  EXPECT_EQ(info.textLength, 7u);
  ReleaseUpdateIndex(&info);
  EXPECT_EQ(info.text, nullptr);
  EXPECT_FALSE(ReadUpdateIndex(f.installed.c_str(), &info));
  Bytes damaged = IndexFile(2, 1, "DWD");
  // Flipping one bit of the last byte is enough for the read to be refused, and the refusal has to
  // leave no text behind.
  damaged.back() ^= 1;
  test::WriteFileBytes(f.installed, damaged);
  EXPECT_FALSE(ReadUpdateIndex(f.installed.c_str(), &info));
  EXPECT_EQ(info.text, nullptr);

  // Without an installed index or a registry value the version is (1, 0).
  info.Major = 7;
  // Major was preset to 7, so finding 1 proves that the default was written and not merely left
  // over.
  ASSERT_TRUE(ReadInstalledVersion(f.update.c_str(), 1, &info, false));
  EXPECT_EQ(info.Major, 1u);
  EXPECT_EQ(info.Minor, 0u);
  EXPECT_EQ(info.A, 1u);
  EXPECT_EQ(info.text, nullptr);
}

TEST(TailBlockCrc32, ReadsOnlyTheLastBlockOfAnOpenFile) {
  TempDir dir;
  Bytes bytes(100 + 1500);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  test::WriteFileBytes(dir / L"f", bytes);
  platform::File file;
  ASSERT_TRUE(file.Open((dir / L"f").c_str(), platform::FileAccess::kRead,
                        platform::FileCreate::kOpenExisting));
  ASSERT_TRUE(file.Seek(33, platform::SeekFrom::kBegin));
  // The regions are 1500, 1024, 1 and 0 bytes long, so the empty tail at the end of the file has
  // to succeed as well. Each result must equal the one computed from memory, and the file position
  // must still be 33 after the call.
  for (uint64_t start : {100u, 100u + 476u, 1599u, 1600u}) {
    uint32_t crc = 1;
    ASSERT_TRUE(TailBlockCrc32(file, start, &crc));
    ByteView region(bytes.data() + start, bytes.size() - start);
    EXPECT_EQ(crc, TailBlockCrc32(region)) << start;
    uint64_t at = 0;
    ASSERT_TRUE(file.Tell(&at));
    EXPECT_EQ(at, 33u);
  }
}

TEST(PrepareSeries, ComparesVersionsAndBuildsTheList) {
  struct Case {
    const char* what;
    bool installed, damaged;
    uint32_t iMajor, iMinor;
    bool fresh;
    uint32_t nMajor, nMinor;
    std::string steps;
    bool ok;
    unsigned status;
    std::vector<std::pair<uint32_t, uint32_t>> list;
    std::vector<std::pair<uint32_t, uint32_t>> pathList;  // when it differs
  } cases[] = {
      {"no new index", true, false, 1, 1, false, 0, 0, "", false, kStatusInvalidRequest, {}},
      {"installed newer",
       true,
       false,
       12,
       4,
       true,
       12,
       3,
       "D",
       false,
       kStatusPathOrNewerInstalled,
       {}},
      {"equal", true, false, 12, 3, true, 12, 3, "D", false, kStatusNameOrEqualVersions, {}},
      {"installed not in the text",
       true,
       false,
       11,
       9,
       true,
       12,
       0,
       "DWD",
       false,
       kStatusOpenOrSeriesFailed,
       {}},
      // By index D(1,2) is taken; with every file present the weekly step
      // W(1,3) covers it.
      {"older and in the text",
       true,
       false,
       1,
       1,
       true,
       2,
       1,
       "DDWD",
       true,
       0,
       {{1, 2}, {1, 3}, {2, 1}},
       {{1, 3}, {2, 1}}},
      {"nothing after the installed step",
       true,
       false,
       2,
       1,
       true,
       3,
       0,
       "DWD",
       false,
       kStatusNoApplicableUpdate,
       {},
       {}},
      {"damaged installed index: from (1, 0)",
       true,
       true,
       1,
       1,
       true,
       2,
       1,
       "DWD",
       true,
       0,
       {{1, 2}, {2, 1}}},
  };
  for (bool path : {false, true}) {
    for (const Case& c : cases) {
      // New folders for each case, because a run can delete the installed index and leaves step
      // files behind.
      Folders f;
      if (c.installed) {
        Bytes b = IndexFile(c.iMajor, c.iMinor, "DWD");
        if (c.damaged) b.back() ^= 1;  // under the checksum
        test::WriteFileBytes(f.installed, b);
      }
      if (c.fresh) test::WriteFileBytes(f.fresh, IndexFile(c.nMajor, c.nMinor, c.steps));
      // Every incremental file is present for the Path road.
      for (const pack::SeriesStep& s : pack::SeriesSteps(c.steps)) {
        wchar_t name[32];
        // Step 2.1 becomes gn000201.inx. The content does not matter here, only that the file
        // exists; the Internet call is not given this folder.
        swprintf(name, 32, L"gn%04u%02u.inx", s.major, s.minor);
        test::WriteFileText(f.update + L"\\" + name, "x");
      }
      UpdateSeriesList* list = nullptr;
      unsigned status = 99;
      bool ok = path ? PrepareSeriesForPath(1, f.product.c_str(), f.download.c_str(),
                                            f.update.c_str(), &list, &status)
                     : PrepareSeriesForInternet(1, f.product.c_str(), f.download.c_str(), 0, &list,
                                                &status);
      EXPECT_EQ(ok, c.ok) << c.what << (path ? " (path)" : "");
      EXPECT_EQ(status, c.status) << c.what << (path ? " (path)" : "");
      // An empty pathList means that both roads should give the same list, so only a case where
      // they differ fills it in.
      EXPECT_EQ(Versions(list), path && !c.pathList.empty() ? c.pathList : c.list)
          << c.what << (path ? " (path)" : "");
      // A damaged installed index does not survive the attempt.
      EXPECT_EQ(test::Exists(f.installed), c.installed && !c.damaged) << c.what;
      if (list) FreeSeriesList(list);
    }
  }

  Folders f;
  test::WriteFileBytes(f.fresh, IndexFile(2, 1, "DWD"));
  UpdateSeriesList* list = nullptr;
  unsigned status = 99;
  // The folder path comes to 251 characters, and the 19 of "\00000001_index.dat" bring it to 270,
  // beyond a 260-character path buffer. The subtraction needs a temporary path of at most 250
  // characters, as it would wrap around otherwise.
  std::wstring deep = f.dir.path() + L"\\" + std::wstring(250 - f.dir.path().size(), L'p');
  EXPECT_FALSE(PrepareSeriesForInternet(1, deep.c_str(), f.download.c_str(), 0, &list, &status));
  EXPECT_EQ(status, kStatusOutOfMemory);
  // 259 characters fit by themselves but leave no room for a separator and a file name.
  EXPECT_FALSE(PrepareSeriesForPath(1, f.product.c_str(), f.download.c_str(),
                                    std::wstring(259, L'u').c_str(), &list, &status));
  EXPECT_EQ(status, kStatusOutOfMemory);
  status = 99;
  // A null folder is refused before any status is set, so the 99 stays.
  EXPECT_FALSE(PrepareSeriesForInternet(1, nullptr, f.download.c_str(), 0, &list, &status));
  EXPECT_EQ(status, 99u);
  // The Path road with a daily file missing.
  test::WriteFileBytes(f.download + L"\\00000003_index.dat", IndexFile(2, 1, "DWD"));
  // ID 3 has no installed index, and no step file was ever written to this update folder.
  EXPECT_TRUE(PrepareSeriesForPath(3, f.product.c_str(), f.download.c_str(), f.update.c_str(),
                                   &list, &status) == false);
  EXPECT_EQ(status, kStatusOpenOrSeriesFailed);
}

// The return value tells whether the comparison could be made; the answer itself is in `result`.
// Equal versions count as at least, and the major number decides first: installed 438.1 satisfies
// 437.9 although 9 is above 1, but not 438.2.
TEST(IsInstalledVersionAtLeast, ComparesWithTheInstalledVersion) {
  Folders f;
  test::WriteFileBytes(f.installed, IndexFile(438, 1, "D"));
  uint32_t result = 7;
  unsigned status = 3;
  struct {
    uint32_t major, minor, result;
  } cases[] = {{438, 1, 1}, {438, 2, 0}, {437, 9, 1}, {439, 0, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(IsInstalledVersionAtLeast(1, f.product.c_str(), f.update.c_str(), c.major, c.minor,
                                          &result, &status));
    EXPECT_EQ(result, c.result) << c.major << "." << c.minor;
    EXPECT_EQ(status, 0u);
  }
  // Update ID 3 has no index here: the default (1, 0).
  ASSERT_TRUE(
      IsInstalledVersionAtLeast(3, f.product.c_str(), f.update.c_str(), 1, 0, &result, &status));
  EXPECT_EQ(result, 1u);
  ASSERT_TRUE(
      IsInstalledVersionAtLeast(3, f.product.c_str(), f.update.c_str(), 1, 1, &result, &status));
  EXPECT_EQ(result, 0u);
  EXPECT_FALSE(IsInstalledVersionAtLeast(1, f.product.c_str(), nullptr, 1, 0, &result, &status));
  EXPECT_EQ(status, kStatusMissingArgument);
  // Asking for the version must not remove a sound installed index.
  EXPECT_TRUE(test::Exists(f.installed));

  // Fails until the download folder holds an index, and again when that folder is null.
  EXPECT_FALSE(IncUpdtLogVersion(f.product.c_str(), f.download.c_str(), f.update.c_str()));
  test::WriteFileBytes(f.fresh, IndexFile(440, 2, "D"));
  EXPECT_TRUE(IncUpdtLogVersion(f.product.c_str(), f.download.c_str(), f.update.c_str()));
  EXPECT_FALSE(IncUpdtLogVersion(f.product.c_str(), nullptr, f.update.c_str()));
}

}  // namespace
}  // namespace vorq
