#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/log.h"
#include "common/md5.h"
#include "platform/crypto.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::TempDir;

std::string Hex(const uint8_t* d, const char* format = "%02x") {
  std::string s;
  char two[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(two, sizeof(two), format, d[i]);
    s += two;
  }
  return s;
}

std::wstring IniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t out[260];
  GetPrivateProfileStringW(section, key, L"<none>", out, 260, file.c_str());
  return out;
}

// Files of assorted sizes written at build time, with the digests md5sum gave
// for them.
TEST(FileMd5, AgreesWithMd5sumThroughTheSystemServiceAndCMd5) {
  std::wstring folder = test::ProgramFolder() + L"\\testdata\\md5";
  std::ifstream sums(test::Narrow(folder + L"\\md5sums.txt"));
  ASSERT_TRUE(sums.good());
  std::string line;
  int files = 0;
  CMd5 md5;
  while (std::getline(sums, line)) {
    std::istringstream fields(line);
    std::string digest, name;
    fields >> digest >> name;
    std::string path = test::Narrow(folder) + "\\" + name;
    uint8_t viaSystem[16], viaOwn[16];
    ASSERT_TRUE(FileMd5(path.c_str(), viaSystem)) << name;
    ASSERT_EQ(md5.DigestFile(path.c_str(), viaOwn), 1) << name;
    EXPECT_EQ(Hex(viaSystem), digest) << name;
    EXPECT_EQ(Hex(viaOwn), digest) << name;
    int match = -1;
    viaOwn[15] ^= 0x80;
    EXPECT_EQ(md5.MatchFile(path.c_str(), viaOwn, &match), 1);
    EXPECT_EQ(match, 0);
    viaOwn[15] ^= 0x80;
    EXPECT_EQ(md5.MatchFile(path.c_str(), viaOwn, &match), 1);
    EXPECT_EQ(match, 1);
    ++files;
  }
  EXPECT_GE(files, 8);
  uint8_t digest[16];
  EXPECT_FALSE(FileMd5((test::Narrow(folder) + "\\absent.bin").c_str(), digest));
  EXPECT_FALSE(FileMd5(nullptr, digest));
}

// The system service itself answers, so FileMd5 is not silently running on
// its fall-back.
TEST(FileMd5, SystemServiceIsAvailable) {
  platform::SystemMd5 md5;
  ASSERT_TRUE(md5.Open());
  ASSERT_TRUE(md5.Add("ab", 2));
  ASSERT_TRUE(md5.Add("c", 1));
  uint8_t digest[16];
  ASSERT_TRUE(md5.Value(digest));
  EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Fingerprint, WrittenReplacedAndSkippedWithoutLogsFolder) {
  TempDir product, elsewhere;
  std::wstring logs = product.Sub(L"logs");
  ASSERT_TRUE(LogPrepare(product.c_str()));
  std::wstring ini = logs + L"\\updt.ini";
  std::wstring file = elsewhere / L"genmlwnm.inx";
  CMd5 md5;
  uint8_t digest[16];
  struct {
    std::string content;
  } versions[] = {{"first content"}, {std::string(5000, 'x') + "second"}};
  for (const auto& v : versions) {
    test::WriteFileText(file, v.content);
    ASSERT_TRUE(RecordFingerprint(file.c_str()));
    md5.DigestBuffer(v.content.data(), v.content.size(), digest);
    EXPECT_EQ(IniValue(ini, L"genmlwnm.inx", L"vorqlen"), std::to_wstring(v.content.size()));
    EXPECT_EQ(IniValue(ini, L"genmlwnm.inx", L"vorqmd5"), test::Wide(Hex(digest, "%02X")));
  }
  EXPECT_FALSE(RecordFingerprint(nullptr));
  EXPECT_FALSE(RecordFingerprint(L"genmlwnm.inx"));
  EXPECT_FALSE(RecordFingerprint((elsewhere / L"absent.inx").c_str()));

  TempDir bare;  // no "logs" folder: true, and nothing is created
  ASSERT_TRUE(LogPrepare(bare.c_str()));
  EXPECT_TRUE(RecordFingerprint(file.c_str()));
  EXPECT_FALSE(test::Exists(bare / L"logs"));
  EXPECT_TRUE(test::ListFolder(bare.path()).empty());
}

}  // namespace
}  // namespace vorq
