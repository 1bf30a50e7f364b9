// The program files that the pre-merge safeguards install, attacked through
// the export the way someone who can write the update folder would: the
// host executable, "incupdt.dll" and the scanner variant shipped unsigned,
// altered after signing or signed by another publisher, against the same
// files signed by our publisher; and a stale backup of the update library.
// The table of cases is printed with each folder's digest before and after.
// The programs are signed at build time by osslsigncode with certificates
// made by the openssl command line (tests/keys/make_signed_programs.sh).

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/md5.h"
#include "safeguard_files.h"
#include "support/log_lines.h"
#include "support/machine_state.h"
#include "support/signed_programs.h"
#include "support/test_support.h"
#include "vorqupdt.h"

namespace vorq::test {
namespace {

constexpr unsigned kUntouched = 0xDEADBEEF;

// The MD5 of a folder's names and bytes, as 8 hex digits (enough to tell
// states apart in the printed table). The logs are left out, and so is the
// note in which the stand-in product library records that it was called.
std::string FolderDigest(const std::wstring& folder) {
  Bytes all;
  for (const std::wstring& name : ListFolder(folder)) {
    if (name == L"logs" || name == L"dorvex.calls") continue;
    const std::string n = Narrow(name);
    all.insert(all.end(), n.begin(), n.end());
    all.push_back(0);
    const Bytes b = ReadFileBytes(Join(folder, name));
    all.insert(all.end(), b.begin(), b.end());
  }
  uint8_t digest[16];
  const uint8_t nothing = 0;
  EXPECT_EQ(CMd5().DigestBuffer(all.empty() ? &nothing : all.data(), all.size(), digest), 1);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  return hex;
}

struct Folders {
  TempDir dir;
  std::wstring product = dir.Sub(L"product"), download = dir.Sub(L"download"),
               update = dir.Sub(L"update");
  std::wstring host = Join(product, HostName());
  std::string Digests() const {
    return FolderDigest(product) + " " + FolderDigest(download) + " " + FolderDigest(update);
  }
};

// One shipped file and what becomes of it.
struct Row {
  const char* attack;
  const char* before;  // what the library did with it until now
  const char* now;     // what it does now
  std::function<void(const Folders&)> lay;
  // Where the shipped file is installed or staged, and with which bytes;
  // empty when it must not be.
  std::wstring folder, name;
  Bytes installed;
  bool callEnds;             // the merge stops at once, the status left as the caller set it
  const wchar_t* operation;  // the safeguard that logs the refusal; null: none
  // The refused file, and the reason of the log line, the folders filled in.
  std::function<std::wstring(const Folders&)> refused, why;
};

class ProgramTrust : public ::testing::Test {
 protected:
  LoadedDll dll;
  TempDir scanner;
  ScannerRegistration registration{scanner.path() + L"\\"};

  void SetUp() override {
    ASSERT_TRUE(dll.loaded());
    // Reporting is on, so that the report reset of old installations stays
    // out of the way.
    WritePrivateProfileStringA("UPDATE", "ZTSRPT", "1", Narrow(scanner / L"section.ini").c_str());
  }
  int Merge(const Folders& f, unsigned* status) {
    return dll.Get<IncUpdtMergeInxForPathFn>("IncUpdtMergeInxForPath")(
        f.product.c_str(), f.download.c_str(), f.update.c_str(), status);
  }
};

// An installation whose host executable, signed by our publisher, is not the
// marked build, with the product library of the primary edition, an update
// library and a configuration that does not list update ID 1229.
void LayInstallation(const Folders& f, const Bytes& host) {
  CreateDirectoryW(Join(f.product, L"logs").c_str(), nullptr);
  WriteFileBytes(f.host, host);
  InstallFake(L"dorvex", f.product);
  WriteFileText(Join(f.product, L"dorvex.txt"), "rpi=1\nfirst=Selvoranthix\nsecond=Suite\n");
  WriteFileBytes(Join(f.product, L"incupdt.dll"), Bytes{'o', 'l', 'd'});
  WriteFileBytes(Join(f.product, L"updtconf.dat"), pack::BuildUpdateConfig({1, 2, 3}));
}
// A new update library with the configuration that brings it.
void ShipLibrary(const Folders& f, const Bytes& library) {
  WriteFileBytes(Join(f.update, L"incupdt.dll"), library);
  WriteFileBytes(Join(f.update, L"updtconf.dat"), pack::BuildUpdateConfig({1, 2, 3, 1229}));
}

TEST_F(ProgramTrust, OnlyProgramFilesSignedByOurPublisherAreInstalled) {
  const Bytes ourHost = SignedProgram(L"ours", L"host_unmarked.exe");
  const Bytes marked = SignedProgram(L"ours", L"host_marked.exe");
  const Bytes library = SignedProgram(L"ours", L"incupdt.dll");
  const Bytes scanner4 = SignedProgram(L"ours", L"scanner4.exe");
  const Bytes scanner5 = SignedProgram(L"ours", L"scanner5.exe");
  const auto host = [&](const Bytes& installed, const Bytes& shipped) {
    return [&installed, &shipped](const Folders& f) {
      LayInstallation(f, installed);
      WriteFileBytes(Join(f.update, HostName()), shipped);
    };
  };
  const auto lib = [&](const Bytes& shipped) {
    return [&ourHost, &shipped](const Folders& f) {
      LayInstallation(f, ourHost);
      ShipLibrary(f, shipped);
    };
  };
  const auto scan = [&](const Bytes& shipped) {
    return [&ourHost, &shipped, &scanner5](const Folders& f) {
      LayInstallation(f, ourHost);
      WriteFileBytes(Join(f.update, L"ztrscan.in4"), shipped);
      WriteFileBytes(Join(f.update, L"ztrscan.in5"), scanner5);
    };
  };
  const auto shippedHost = [](const Folders& f) { return Join(f.update, HostName()); };
  const auto shippedLibrary = [](const Folders& f) { return Join(f.update, L"incupdt.dll"); };
  const auto shippedScanner = [](const Folders& f) { return Join(f.update, L"ztrscan.in4"); };
  const auto why = [](const wchar_t* text) {
    return [text](const Folders&) { return std::wstring(text); };
  };
  const auto hostUnsigned = [](const Folders& f) {
    return L"installed host executable " + f.host + L" unsigned (0x800B0100)";
  };

  const Bytes unsignedHost = SignedProgram(L"unsigned", L"host_unmarked.exe");
  const Bytes markedUnsigned = SignedProgram(L"unsigned", L"host_marked.exe");
  const Bytes markedTampered = Tampered(marked);
  const Bytes markedOther = SignedProgram(L"other", L"host_marked.exe");
  const Bytes libraryUnsigned = SignedProgram(L"unsigned", L"incupdt.dll");
  const Bytes libraryTampered = Tampered(library);
  const Bytes libraryOther = SignedProgram(L"other", L"incupdt.dll");
  const Bytes scannerUnsigned = SignedProgram(L"unsigned", L"scanner4.exe");
  const Bytes scannerTampered = Tampered(scanner4);
  const Bytes scannerOther = SignedProgram(L"other", L"scanner4.exe");
  const Bytes none;
  const std::wstring product = L"product", update = L"update";
  const wchar_t* kHost = L"RefreshHostExecutable";
  const wchar_t* kLibrary = L"AdoptUpdateConfiguration";
  const wchar_t* kScanner = L"ChooseScannerVariant";
  const auto noWhy = [](const Folders&) { return std::wstring(); };
  const auto staleBackup = [&](const Folders& f) {
    lib(library)(f);
    WriteFileBytes(Join(f.product, L"incupdt.inx"), Bytes{'s', 't', 'a', 'l', 'e'});
  };

  const Row rows[] = {
      {"host executable, marked build signed by ours", "installed, call ends",
       "installed, call ends", host(ourHost, marked), product, HostName(), marked, true, nullptr,
       noWhy, noWhy},
      {"host executable, marked build unsigned",
       "installed, call ends",
       "refused, merge goes on",
       host(ourHost, markedUnsigned),
       {},
       {},
       none,
       false,
       kHost,
       shippedHost,
       why(L"unsigned (0x800B0100)")},
      {"host executable, signed by ours, one byte altered",
       "installed, call ends",
       "refused, merge goes on",
       host(ourHost, markedTampered),
       {},
       {},
       none,
       false,
       kHost,
       shippedHost,
       why(L"bad signature (0x80096010)")},
      {"host executable, signed by another publisher",
       "installed, call ends",
       "refused, merge goes on",
       host(ourHost, markedOther),
       {},
       {},
       none,
       false,
       kHost,
       shippedHost,
       why(L"signed by another publisher")},
      {"host executable signed by ours, installed one unsigned",
       "installed, call ends",
       "refused, merge goes on",
       host(unsignedHost, marked),
       {},
       {},
       none,
       false,
       kHost,
       shippedHost,
       hostUnsigned},
      {"incupdt.dll signed by ours", "installed, call ends", "installed, call ends", lib(library),
       product, L"incupdt.dll", library, true, nullptr, noWhy, noWhy},
      {"incupdt.dll unsigned",
       "installed, call ends",
       "refused, merge goes on",
       lib(libraryUnsigned),
       {},
       {},
       none,
       false,
       kLibrary,
       shippedLibrary,
       why(L"unsigned (0x800B0100)")},
      {"incupdt.dll signed by ours, one byte altered",
       "installed, call ends",
       "refused, merge goes on",
       lib(libraryTampered),
       {},
       {},
       none,
       false,
       kLibrary,
       shippedLibrary,
       why(L"bad signature (0x80096010)")},
      {"incupdt.dll signed by another publisher",
       "installed, call ends",
       "refused, merge goes on",
       lib(libraryOther),
       {},
       {},
       none,
       false,
       kLibrary,
       shippedLibrary,
       why(L"signed by another publisher")},
      {"ztrscan.in4 signed by ours", "staged as ztrscan.exe", "staged as ztrscan.exe",
       scan(scanner4), update, L"ztrscan.exe", scanner4, false, nullptr, noWhy, noWhy},
      {"ztrscan.in4 unsigned",
       "staged as ztrscan.exe",
       "refused and deleted",
       scan(scannerUnsigned),
       {},
       {},
       none,
       false,
       kScanner,
       shippedScanner,
       why(L"unsigned (0x800B0100)")},
      {"ztrscan.in4 signed by ours, one byte altered",
       "staged as ztrscan.exe",
       "refused and deleted",
       scan(scannerTampered),
       {},
       {},
       none,
       false,
       kScanner,
       shippedScanner,
       why(L"bad signature (0x80096010)")},
      {"ztrscan.in4 signed by another publisher",
       "staged as ztrscan.exe",
       "refused and deleted",
       scan(scannerOther),
       {},
       {},
       none,
       false,
       kScanner,
       shippedScanner,
       why(L"signed by another publisher")},
      // A backup left by an earlier adoption stopped every later one at its
      // rename, until someone deleted it by hand.
      {"stale incupdt.inx, incupdt.dll signed by ours",
       "adoption fails with attempted = 1, every call ends", "installed, call ends", staleBackup,
       product, L"incupdt.dll", library, true, nullptr, noWhy, noWhy},
  };

  std::string table = "attack | until now | now | product download update before -> after\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attack);
    Folders f;
    row.lay(f);
    const Bytes productHost = ReadFileBytes(f.host);
    const std::vector<std::wstring> updateBefore = ListFolder(f.update);
    const std::string before = f.Digests();
    unsigned status = kUntouched;
    EXPECT_EQ(Merge(f, &status), 0);  // the installation has no database to merge
    const std::string after = f.Digests();
    table += std::string(row.attack) + " | " + row.before + " | " + row.now + " | " + before +
             " -> " + after + "\n";

    EXPECT_EQ(status == kUntouched, row.callEnds);
    std::vector<std::wstring> refusals;
    for (const std::wstring& line : LogMessages(Join(f.product, L"logs\\bkupcft.log")))
      if (line.find(L" not installed: ") != std::wstring::npos) refusals.push_back(line);
    if (!row.operation) {
      EXPECT_TRUE(refusals.empty());
      const std::wstring folder = row.folder == L"product" ? f.product : f.update;
      EXPECT_EQ(ReadFileBytes(Join(folder, row.name)), row.installed);
      continue;
    }
    // Refused: exactly as if nothing had been shipped, and said so once.
    EXPECT_EQ(FolderDigest(f.product), before.substr(0, 8));
    EXPECT_EQ(ReadFileBytes(f.host), productHost);
    EXPECT_FALSE(Exists(Join(f.update, L"ztrscan.exe")));
    EXPECT_EQ(refusals,
              std::vector<std::wstring>{std::wstring(row.operation) + L" " + row.refused(f) +
                                        L" not installed: " + row.why(f)});
    if (row.operation == kScanner) {
      EXPECT_TRUE(ListFolder(f.update).empty());  // neither variant stays
    } else {
      EXPECT_EQ(ListFolder(f.update), updateBefore);
    }
  }
  std::printf("%s", table.c_str());
}

// The adopted update library and configuration are files of productFolder
// of their own: when a shipped file is also reachable under another name its
// writer keeps (a hard link), writing through that name later leaves the
// installed file as it was taken. (Through the configuration, that writer
// could otherwise make every later update library adoptable again.)
TEST_F(ProgramTrust, AdoptedFilesAreNoOtherNamesOfTheShippedOnes) {
  const Bytes library = SignedProgram(L"ours", L"incupdt.dll");
  Folders f;
  LayInstallation(f, SignedProgram(L"ours", L"host_unmarked.exe"));
  ShipLibrary(f, library);
  const Bytes config = ReadFileBytes(Join(f.update, L"updtconf.dat"));
  for (const wchar_t* name : {L"incupdt.dll", L"updtconf.dat"}) {
    const std::wstring shipped = Join(f.update, name), mine = Join(f.download, name);
    ASSERT_TRUE(MoveFileW(shipped.c_str(), mine.c_str()));
    ASSERT_TRUE(CreateHardLinkW(shipped.c_str(), mine.c_str(), nullptr));
  }
  unsigned status = kUntouched;
  EXPECT_EQ(Merge(f, &status), 0);
  EXPECT_EQ(status, kUntouched);  // adopted: the call ends
  EXPECT_TRUE(ListFolder(f.update).empty());
  for (const wchar_t* name : {L"incupdt.dll", L"updtconf.dat"})
    WriteFileBytes(Join(f.download, name), Bytes{'e', 'v', 'i', 'l'});
  EXPECT_EQ(ReadFileBytes(Join(f.product, L"incupdt.dll")), library);
  EXPECT_EQ(ReadFileBytes(Join(f.product, L"updtconf.dat")), config);
}

}  // namespace
}  // namespace vorq::test
