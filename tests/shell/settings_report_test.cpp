/*
 * Tests the path of a scanner report, from finding the registered folder and its section.ini to
 * the line stored in mrsinfo.dat, and the choice of an installation's settings file. The fixture
 * registers a temporary folder as the scanner's, so settings, the fake library and stored reports
 * all meet there. Tests set the switches in section.ini, submit a report, then decode the stored
 * records and compare their text.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/mrs_record.h"
#include "common/report.h"
#include "support/machine_state.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::TempDir;

// -1 stands for a key that is missing, which lets a test tell "not written" from a stored 0.
int IniInt(const std::wstring& file, const char* section, const char* key) {
  return GetPrivateProfileIntA(section, key, -1, test::Narrow(file).c_str());
}

void IniWrite(const std::wstring& file, const char* section, const char* key, const char* value) {
  WritePrivateProfileStringA(section, key, value, test::Narrow(file).c_str());
}

// The plain lines stored in the MRS file of a folder, in slot order.
std::vector<std::string> StoredLines(const std::wstring& folder) {
  test::Bytes bytes = test::ReadFileBytes(folder + L"\\mrsinfo.dat");
  std::vector<std::string> lines;
  // A missing or too short file gives an empty list, since there is no complete header to take the
  // count from.
  if (bytes.size() < sizeof(MrsFileHeader)) return lines;
  MrsFileHeader header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  for (uint32_t i = 0; i < header.count.get(); ++i) {
    MrsRecord r;
    // Copied into a record of its own, so the unscrambling below, which works in place, leaves the
    // file's bytes alone and alignment does not matter.
    std::memcpy(&r, bytes.data() + MrsSlotOffset(i), sizeof(r));
    MrsUnscramble(reinterpret_cast<uint8_t*>(&r), sizeof(r));
    lines.push_back(r.line);
  }
  return lines;
}

// A scanner folder registered in App Paths, with its section.ini.
class Scanner : public ::testing::Test {
 protected:
  // The order matters: the later members are built from this folder, and the registration is
  // destroyed before it.
  TempDir dir;
  std::wstring folder = dir.path() + L"\\";
  std::wstring settings = dir / L"section.ini";
  test::ScannerRegistration registration{folder};

  // The two switches sit in different sections, and storing a report needs both.
  void Enable(bool reports, bool mrs) {
    IniWrite(settings, "UPDATE", "ZTSRPT", reports ? "1" : "0");
    IniWrite(settings, "SCAN_OPTIONS", "MRS", mrs ? "1" : "0");
  }
  // The answers go to dorvex.txt whichever variant of the library is installed.
  void Product(const std::string& answers, const std::wstring& variant = L"dorvex") {
    test::InstallFake(variant, dir.path());
    test::WriteFileText(dir / L"dorvex.txt", answers);
  }
};

TEST_F(Scanner, FolderSettingsRoundTrip) {
  char found[260];
  ASSERT_TRUE(ScannerFolder(found));
  EXPECT_EQ(test::Wide(found), folder);
  int value = -1;
  ASSERT_TRUE(SettingsReadInt("UPDATE", "ZTSRPT_ROLLBACK_SUCC", &value));
  // A key that does not exist yet reads as 0, and the read still succeeds.
  EXPECT_EQ(value, 0);
  // 4000000000 is above the largest int, 2147483647, so it is checked in the file's text; a
  // smaller number is used for reading back.
  ASSERT_TRUE(SettingsWriteUInt("UPDATE", "ZTSRPT_ROLLBACK_SUCC", 4000000000u));
  test::Bytes ini = test::ReadFileBytes(settings);
  EXPECT_EQ(std::string(ini.begin(), ini.end()), "[UPDATE]\r\nZTSRPT_ROLLBACK_SUCC=4000000000\r\n");
  ASSERT_TRUE(SettingsWriteUInt("UPDATE", "ZTSRPT_ROLLBACK_SUCC", 7));
  ASSERT_TRUE(SettingsReadInt("UPDATE", "ZTSRPT_ROLLBACK_SUCC", &value));
  EXPECT_EQ(value, 7);
}

TEST(ScannerFolder, HostSpellingWinsAndMissingEntryFails) {
  char found[260];
  {
    // A plain TEST, because the fixture would register a folder and this part needs none.
    test::MachineStateLock lock;
    EXPECT_FALSE(ScannerFolder(found));  // no App Paths entry
    int value;
    EXPECT_FALSE(SettingsReadInt("UPDATE", "ZTSRPT", &value));
    EXPECT_FALSE(SettingsWriteUInt("UPDATE", "ZTSRPT", 1));
    EXPECT_FALSE(ReportSubmit("line", "", 2));
  }
  std::wstring host = test::ProgramFolder() + L"\\";
  std::wstring shouted = host;
  for (wchar_t& c : shouted) c = towupper(c);
  // With no lower-case letter in the path, both spellings would be equal and the test would prove
  // nothing.
  ASSERT_NE(shouted, host);
  wchar_t longHost[260];
  // The folder may be given with short 8.3 names, so its long form is registered too; both must
  // come back in the host's own spelling.
  ASSERT_GT(GetLongPathNameW(host.c_str(), longHost, 260), 0u);
  std::wstring longShouted = longHost;
  for (wchar_t& c : longShouted) c = towupper(c);
  for (const std::wstring& registered : {shouted, longShouted}) {
    test::ScannerRegistration registration(registered);
    ASSERT_TRUE(ScannerFolder(found));
    EXPECT_EQ(test::Wide(found), host);
  }
}

TEST_F(Scanner, ProductVersionText) {
  char text[21];
  EXPECT_FALSE(ProductVersionText(text, sizeof(text)));  // no dorvex.dll
  // A number of 13 is accepted and 12 is not, even with the same version text. In the last row 30
  // characters are cut to 20, which leaves room for the terminator in the 21-byte buffer.
  struct {
    std::string answers;
    bool ok;
    std::string text;
  } table[] = {
      {"gsv=1\nversion=7.1.0.2048\nnumber=13\n", true, "7.1.0.2048"},
      {"gsv=1\nversion=7.1.0.2048\nnumber=12\n", false, ""},
      {"gsv=0\nversion=7.1.0.2048\nnumber=20\n", false, ""},
      {"gsv=1\nversion=" + std::string(30, 'v') + "\nnumber=99\n", true, std::string(20, 'v')},
  };
  for (const auto& c : table) {
    Product(c.answers);
    EXPECT_EQ(ProductVersionText(text, sizeof(text)), c.ok) << c.answers;
    if (c.ok) EXPECT_EQ(std::string(text), c.text);
  }
  EXPECT_FALSE(ProductVersionText(nullptr, 21));
  EXPECT_FALSE(ProductVersionText(text, 0));
  Product("gsv=1\nversion=7\nnumber=13\n", L"dorvex_nogsv");
  EXPECT_FALSE(ProductVersionText(text, sizeof(text)));
}

TEST_F(Scanner, CorruptionIsReportedOnceUntilReset) {
  Product("gsv=1\nversion=7.1.0.2048\nnumber=13\n");
  Enable(false, true);
  EXPECT_FALSE(ReportInxCorrupt(146, 3));
  EXPECT_FALSE(test::Exists(dir / L"mrsinfo.dat"));
  // With reporting off the flag must stay unwritten; otherwise it would hold back the first real
  // report later.
  EXPECT_EQ(IniInt(settings, "UPDATE", "ZTSRPT_ZTINXCOR"), -1);

  Enable(true, true);
  EXPECT_TRUE(ReportInxCorrupt(146, 3));
  EXPECT_EQ(IniInt(settings, "UPDATE", "ZTSRPT_ZTINXCOR"), 1);
  EXPECT_FALSE(ReportInxCorrupt(200, 1));  // the flag holds it back
  std::vector<std::string> stored = StoredLines(dir.path());
  ASSERT_EQ(stored.size(), 1u);
  // Commas are stored as %2C. The first argument is written in hexadecimal, so 146 becomes 92, and
  // the library's version text comes before the last field.
  EXPECT_EQ(stored[0], "ZTSRPT_INX_CORRUPT%2C2%2C92%2C7.1.0.2048%2C3");

  // Clearing the flag is enough to let the next report through.
  IniWrite(settings, "UPDATE", "ZTSRPT_ZTINXCOR", "0");
  DeleteFileW((dir / L"dorvex.txt").c_str());  // the library now answers nothing
  EXPECT_TRUE(ReportInxCorrupt(0x1F, 10));
  stored = StoredLines(dir.path());
  ASSERT_EQ(stored.size(), 2u);
  // Without a version the field reads N/A, its slash stored as %2F. The last argument is
  // hexadecimal too: 10 becomes A.
  EXPECT_EQ(stored[1], "ZTSRPT_INX_CORRUPT%2C2%2C1F%2CN%2FA%2CA");
}

TEST_F(Scanner, ReportSubmitNeedsReportingAndTheMrsSwitch) {
  Enable(true, false);
  EXPECT_FALSE(ReportSubmit("a line", "", 2));
  EXPECT_FALSE(test::Exists(dir / L"mrsinfo.dat"));
  Enable(true, true);
  EXPECT_TRUE(ReportSubmit("a line", "", 2));
  EXPECT_EQ(StoredLines(dir.path()), std::vector<std::string>{"a%20line"});
  EXPECT_FALSE(ReportSubmit(nullptr, "", 2));
}

TEST(InstallSettings, OcupdtWinsOverSection) {
  TempDir product;
  wchar_t file[260];
  ASSERT_TRUE(InstallSettingsFile(product.c_str(), file, 260));
  EXPECT_EQ(std::wstring(file), product / L"section.ini");
  test::WriteFileText(product / L"section.ini", "[UPDATE]\r\nDIFF_FTR=0\r\nDIFF_WND_SIZE=3\r\n");
  test::WriteFileText(product / L"ocupdt.ini", "[UPDATE]\r\nDIFF_FTR=1\r\n");
  ASSERT_TRUE(InstallSettingsFile(product.c_str(), file, 260));
  EXPECT_EQ(std::wstring(file), product / L"ocupdt.ini");
  EXPECT_EQ(GetPrivateProfileIntW(L"UPDATE", L"DIFF_FTR", 0, file), 1u);
  // ocupdt.ini replaces section.ini as a whole: the size 3 set there is not merged in, so the
  // default 7 comes back.
  EXPECT_EQ(GetPrivateProfileIntW(L"UPDATE", L"DIFF_WND_SIZE", 7, file), 7u);
  EXPECT_FALSE(InstallSettingsFile(nullptr, file, 260));
  // 255 characters plus "\section.ini" make 267, too long for the 260-character buffer, so the
  // call must fail rather than cut the path.
  std::wstring deep(255, L'p');
  EXPECT_FALSE(InstallSettingsFile(deep.c_str(), file, 260));
}

}  // namespace
}  // namespace vorq
