/*
 * Runs the update steps that swap files in an installed product, using temporary folders, and
 * compares the bytes and names left behind. The steps replace the host executable, adopt a new
 * library and configuration, choose a scanner variant and clear report flags by version. Many
 * cases start from a state in which the step would succeed and spoil one condition, so that a
 * refusal can be put down to it. `keepRunning` and `attempted` are checked beside the return
 * value, because a step that decides to change nothing may still return true.
 */
#include "update/safeguards.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "safeguard_files.h"
#include "support/machine_state.h"
#include "support/signed_programs.h"
#include "support/test_support.h"
#include "update/update_config.h"
#include "update_index_pack.h"

namespace vorq {
namespace {

using test::Bytes;
using test::Exists;
using test::HostName;
using test::ReadFileBytes;
using test::SignedProgram;
using test::TempDir;
using test::WriteFileBytes;

// Keeps a file open for reading and writing, sharing it only as `share`
// allows: by default others may still read it, but not move it.
class HeldOpen {
 public:
  // Sharing works both ways: the handle has write access, so another open that does not itself
  // share writing is refused, whatever `share` allows. Neither value used in these tests includes
  // FILE_SHARE_DELETE, so the file can't be renamed or deleted while it is held.
  explicit HeldOpen(const std::wstring& path, DWORD share = FILE_SHARE_READ)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  // Assert this before relying on the hold: if the open failed, nothing blocks the step under test
  // and the case no longer checks what it names.
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Builds an executable of exactly `size` bytes for the given marker rule, then overwrites the
// first byte. `size` must be at least 1.
Bytes Executable(size_t size, const HostMarkerRule* rule, char tag) {
  Bytes b = pack::BuildHostExecutable(size, rule);
  b[0] = static_cast<uint8_t>(tag);  // tells the copies apart
  return b;
}

// The paths are computed from the temporary folders, so the folders must stay declared first:
// members are initialized in declaration order. Nothing is written here; each test creates just
// the files its case needs.
struct HostFolders {
  TempDir product, download, update;
  std::wstring installed = product / HostName();
  std::wstring backup = product / (HostName() + L".1zt");
  std::wstring fresh = update / HostName();
};

// Each size is the marker's offset plus its length, the smallest file that holds the whole marker:
// 588599 + 20 = 588619 and 320758 + 14 = 320772. One byte less cuts the marker, which the rules
// treat as a failure and not as a different build.
constexpr size_t kMarkedSize = 588599 + 20;
constexpr size_t kExpectedSize = 320758 + 14;

// Every build that the rules let replace the installed one, and every
// installed build that can be replaced, is signed by our publisher: only
// the marker rules decide here.
TEST(RefreshHostExecutable, MarkerRulesDecideTheReplacement) {
  const Bytes marked = SignedProgram(L"ours", L"host_marked.exe");
  const Bytes unmarked = SignedProgram(L"ours", L"host_unmarked.exe");
  const Bytes markedOld = Executable(kMarkedSize, &kHostMarkerMarked, 'O');
  const Bytes shortMarked = Executable(588599 + 19, &kHostMarkerMarked, 'N');
  const Bytes expected = Executable(kExpectedSize, &kHostMarkerExpected, 'O');
  const Bytes expectedCut = Executable(kExpectedSize - 1, &kHostMarkerExpected, 'O');
  const Bytes small = SignedProgram(L"ours", L"host_small_old.exe");
  const Bytes newAny = SignedProgram(L"ours", L"host_small_new.exe");
  const Bytes none;

  // `result` and `replaced` are separate: true without a replacement means the rules chose to keep
  // the installed build, false means the step could not decide or act. The byte members are
  // references, so the arrays above must outlive the table.
  struct Case {
    const char* name;
    int mode;
    const Bytes& installed;  // empty: absent
    const Bytes& fresh;      // empty: absent
    bool result;
    bool replaced;
  } cases[] = {
      {"other mode: marked build over an unmarked one", 2, unmarked, marked, true, true},
      {"mode 0 follows the marked-build rule", 0, unmarked, marked, true, true},
      {"mode 3 follows the marked-build rule", 3, small, marked, true, true},
      {"other mode: new build not marked", 2, unmarked, unmarked, true, false},
      {"other mode: installed build already marked", 2, markedOld, marked, true, false},
      {"other mode: new build cut inside its marker", 2, unmarked, shortMarked, false, false},
      {"other mode: no installed executable", 2, none, marked, false, false},
      {"no new executable", 2, unmarked, none, true, false},
      {"mode 1: installed is the expected build", 1, expected, newAny, true, false},
      {"mode 1: installed shorter than the marker's place", 1, small, newAny, true, true},
      {"mode 1: installed cut inside its marker", 1, expectedCut, newAny, false, false},
      {"mode 1: installed another build", 1, unmarked, newAny, true, true},
      {"mode 1: no new executable", 1, small, none, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFolders f;
    if (!c.installed.empty()) WriteFileBytes(f.installed, c.installed);
    if (!c.fresh.empty()) WriteFileBytes(f.fresh, c.fresh);
    // Neither 0 nor 1, so the call itself has to store the answer.
    uint32_t keepRunning = 7;
    // Mode 1's version window is not what is tested here.
    if (c.mode == 1) {
      // The direct call starts from 1: a row that replaces must clear it to 0, and the others must
      // still end with 1.
      keepRunning = 1;
      // Called directly because RefreshHostExecutable would first apply the version window. These
      // folders have no installed index, which counts as version (1, 0) and lies outside the
      // window, so no mode 1 row could replace anything.
      EXPECT_EQ(ReplaceHostExecutable(f.product.c_str(), f.update.c_str(), 1, &keepRunning),
                c.result);
    } else {
      EXPECT_EQ(RefreshHostExecutable(f.product.c_str(), f.download.c_str(), f.update.c_str(),
                                      c.mode, &keepRunning),
                c.result);
    }
    // 0 tells the caller that the host executable was exchanged and the merge should not go on; 1
    // lets it continue.
    EXPECT_EQ(keepRunning, c.replaced ? 0u : 1u);
    if (c.replaced) {
      EXPECT_EQ(ReadFileBytes(f.installed), c.fresh);
      EXPECT_EQ(ReadFileBytes(f.backup), c.installed);
    } else {
      // A missing file reads as empty bytes, so this comparison also covers the row without an
      // installed executable and proves that none was created.
      EXPECT_EQ(ReadFileBytes(f.installed), c.installed);
      EXPECT_FALSE(Exists(f.backup));
    }
    EXPECT_EQ(ReadFileBytes(f.fresh), c.fresh);  // the update's copy stays
  }
}

TEST(RefreshHostExecutable, LeftoverBackupOrFailedCopyKeepsTheInstalledBuild) {
  const Bytes marked = SignedProgram(L"ours", L"host_marked.exe");
  const Bytes unmarked = SignedProgram(L"ours", L"host_unmarked.exe");
  {
    SCOPED_TRACE("leftover backup");
    HostFolders f;
    WriteFileBytes(f.installed, unmarked);
    WriteFileBytes(f.fresh, marked);
    // The same two builds in mode 2 are replaced in the table above, so the occupied backup name
    // is the one thing that stops the step here. Its content must survive as well.
    WriteFileBytes(f.backup, Bytes{'o', 'l', 'd'});
    // Starts at 0, the value that would end the merge, so the expected 1 must come from the failed
    // call.
    uint32_t keepRunning = 0;
    EXPECT_FALSE(RefreshHostExecutable(f.product.c_str(), f.download.c_str(), f.update.c_str(), 2,
                                       &keepRunning));
    EXPECT_EQ(keepRunning, 1u);  // the merge goes on
    EXPECT_EQ(ReadFileBytes(f.installed), unmarked);
    EXPECT_EQ(ReadFileBytes(f.backup), (Bytes{'o', 'l', 'd'}));
  }
  {
    // The new executable is judged on a handle that keeps it from changing
    // until it is copied; one that someone holds open for writing cannot be
    // held, so it counts as not shipped.
    SCOPED_TRACE("new executable open for writing elsewhere");
    HostFolders f;
    WriteFileBytes(f.installed, unmarked);
    WriteFileBytes(f.fresh, marked);
    // Sharing both reading and writing is not enough to let the step in: the handle has write
    // access, and the step's own open does not tolerate a writer. Without the hold, mode 1 would
    // replace this installed build.
    HeldOpen hold(f.fresh, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(hold.ok());
    uint32_t keepRunning = 1;
    // True, as in the rows with no new executable: a file that can't be held is a reason to do
    // nothing, not an error.
    EXPECT_TRUE(ReplaceHostExecutable(f.product.c_str(), f.update.c_str(), 1, &keepRunning));
    EXPECT_EQ(keepRunning, 1u);
    EXPECT_EQ(ReadFileBytes(f.installed), unmarked);
    EXPECT_FALSE(Exists(f.backup));
  }
  {
    SCOPED_TRACE("null arguments");
    HostFolders f;
    uint32_t keepRunning = 5;
    EXPECT_FALSE(
        RefreshHostExecutable(f.product.c_str(), nullptr, f.update.c_str(), 2, &keepRunning));
    // Still 5: the null folder is refused before the output is written, unlike the failures above,
    // which store 1.
    EXPECT_EQ(keepRunning, 5u);
    EXPECT_FALSE(
        RefreshHostExecutable(f.product.c_str(), f.download.c_str(), f.update.c_str(), 2, nullptr));
  }
}

TEST(ReadUpdateConfiguration, RefusesWhatIsNotExactlyTheCountedRecords) {
  Bytes grown = pack::BuildUpdateConfig({1, 1229});
  // The appended byte leaves the count and the records intact, so the file can only be refused for
  // its length.
  grown.push_back(0);
  const struct {
    const char* name;
    Bytes file;
    bool result;
    uint32_t lists;
  } cases[] = {
      {"lists 1229", pack::BuildUpdateConfig({1, 1229}), true, 1},
      {"does not list it", pack::BuildUpdateConfig({1, 3, 0x4CC}), true, 0},
      {"count 0", pack::BuildUpdateConfig({}), false, 0},
      {"count 257", pack::BuildUpdateConfig(std::vector<uint32_t>(257, 1229)), false, 0},
      {"one byte too many", grown, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir / L"updtconf.dat", c.file);
    // Expected as 1 or 0 below, never 9, so refused files must also have the output cleared.
    uint32_t lists = 9;
    EXPECT_EQ(ReadUpdateConfiguration((dir / L"updtconf.dat").c_str(), &lists), c.result);
    EXPECT_EQ(lists, c.lists);
  }
  TempDir dir;
  uint32_t lists = 9;
  EXPECT_FALSE(ReadUpdateConfiguration((dir / L"updtconf.dat").c_str(), &lists));
  EXPECT_EQ(lists, 0u);
}

// An installation whose host executable is signed by our publisher, and an
// update bringing a new library that is signed by it too.
struct ConfigFolders {
  TempDir product, update;
  // Three plain bytes are enough, since the adoptions below move this file aside without needing
  // it to be a signed program.
  const Bytes oldLibrary{'o', 'l', 'd'};
  const Bytes newLibrary = SignedProgram(L"ours", L"incupdt.dll");
  const Bytes oldConfig = pack::BuildUpdateConfig({1, 2, 3});
  // Differs from the installed configuration by the added 1229. That difference is needed: a new
  // configuration without it, or an installed one that already has it, stops the adoption.
  const Bytes newConfig = pack::BuildUpdateConfig({1, 2, 3, 1229});
  const std::wstring host = HostName();
  // Leaves every condition for an adoption met. Tests that expect a refusal change one thing
  // afterwards, so a new condition in the step must be satisfied here too, or they would all fail
  // for the wrong reason.
  ConfigFolders() {
    WriteFileBytes(product / host, SignedProgram(L"ours", L"host_unmarked.exe"));
    WriteFileBytes(product / L"incupdt.dll", oldLibrary);
    WriteFileBytes(product / L"updtconf.dat", oldConfig);
    WriteFileBytes(update / L"incupdt.dll", newLibrary);
    WriteFileBytes(update / L"updtconf.dat", newConfig);
  }
  // `attempted` tells two failures apart: it stays 0 when the conditions are not met and nothing
  // was tried, and becomes 1 once the step starts moving files, even if it then fails.
  bool Adopt(uint32_t* attempted) const {
    return AdoptUpdateConfiguration(product.c_str(), update.c_str(), attempted);
  }
  // The listing is compared whole, so a backup such as incupdt.inx left by a failed step fails the
  // check even when both installed files have their old bytes.
  void ExpectUntouched() const {
    EXPECT_EQ(test::ListFolder(product.path()), Listing({L"incupdt.dll", L"updtconf.dat"}));
    EXPECT_EQ(ReadFileBytes(product / L"incupdt.dll"), oldLibrary);
    EXPECT_EQ(ReadFileBytes(product / L"updtconf.dat"), oldConfig);
    EXPECT_EQ(ReadFileBytes(update / L"incupdt.dll"), newLibrary);
  }
  // Both files installed, the old library kept as its backup.
  void ExpectAdopted() const {
    // An exact listing again: the library's backup stays, while no updtconf.inx may remain for the
    // configuration.
    EXPECT_EQ(test::ListFolder(product.path()),
              Listing({L"incupdt.dll", L"incupdt.inx", L"updtconf.dat"}));
    EXPECT_EQ(ReadFileBytes(product / L"incupdt.dll"), newLibrary);
    EXPECT_EQ(ReadFileBytes(product / L"incupdt.inx"), oldLibrary);
    EXPECT_EQ(ReadFileBytes(product / L"updtconf.dat"), newConfig);
    // An empty update folder means that both files were moved out of it, not just copied.
    EXPECT_TRUE(test::ListFolder(update.path()).empty());
  }
  // The product folder's names: these and the host executable's, sorted.
  std::vector<std::wstring> Listing(std::vector<std::wstring> names) const {
    // The host's name is not fixed here, so it is added first and the sort then finds its place.
    names.push_back(host);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(AdoptUpdateConfiguration, InstallsLibraryAndConfigurationKeepingTheOldLibrary) {
  ConfigFolders f;
  uint32_t attempted = 0;
  EXPECT_TRUE(f.Adopt(&attempted));
  EXPECT_EQ(attempted, 1u);
  f.ExpectAdopted();
}

// A backup left by an earlier adoption (one that stopped half-way, or a
// library restored by hand) used to stop every later adoption at its rename,
// with `attempted` set, so that every signature merge ended there. The
// installed file is the one to keep: it replaces the stale backup.
TEST(AdoptUpdateConfiguration, StaleBackupsAreReplacedByTheInstalledFiles) {
  for (const wchar_t* backup : {L"incupdt.inx", L"updtconf.inx"}) {
    SCOPED_TRACE(test::Narrow(backup));
    ConfigFolders f;
    WriteFileBytes(f.product / backup, Bytes{'s', 't', 'a', 'l', 'e'});
    // Windows refuses to delete a read-only file, so the step has to clear the attribute before it
    // can put the installed file in the backup's place.
    SetFileAttributesW((f.product / backup).c_str(), FILE_ATTRIBUTE_READONLY);
    uint32_t attempted = 0;
    EXPECT_TRUE(f.Adopt(&attempted));
    EXPECT_EQ(attempted, 1u);
    // The backup must hold the old library, not the stale bytes, and a stale updtconf.inx must be
    // gone, since the listing has no room for it.
    f.ExpectAdopted();
  }
  {
    // With no installed library there is nothing to keep in its place: the
    // backup stays and the adoption fails at its rename, as before.
    SCOPED_TRACE("no installed library");
    ConfigFolders f;
    // Takes away the file that would replace the backup, so the leftover is the only copy and must
    // not be overwritten.
    DeleteFileW((f.product / L"incupdt.dll").c_str());
    WriteFileBytes(f.product / L"incupdt.inx", Bytes{'x'});
    uint32_t attempted = 0;
    EXPECT_FALSE(f.Adopt(&attempted));
    EXPECT_EQ(attempted, 1u);
    EXPECT_EQ(ReadFileBytes(f.product / L"incupdt.inx"), Bytes{'x'});
    EXPECT_EQ(ReadFileBytes(f.update / L"incupdt.dll"), f.newLibrary);
  }
}

TEST(AdoptUpdateConfiguration, ConditionsNotMetChangeNothing) {
  const struct {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers. They change files
    // on disk and not the struct, which is why a const reference is enough.
    void (*prepare)(const ConfigFolders&);
  } cases[] = {
      {"no new library",
       [](const ConfigFolders& f) { DeleteFileW((f.update / L"incupdt.dll").c_str()); }},
      {"new configuration without 1229",
       [](const ConfigFolders& f) {
         // 1229 + 1 makes a valid file that lists only the neighbouring number.
         WriteFileBytes(f.update / L"updtconf.dat", pack::BuildUpdateConfig({1229 + 1}));
       }},
      {"new configuration one byte too long",
       [](const ConfigFolders& f) {
         Bytes b = pack::BuildUpdateConfig({1229});
         b.push_back(0);
         WriteFileBytes(f.update / L"updtconf.dat", b);
       }},
      {"installed configuration already lists 1229",
       [](const ConfigFolders& f) {
         WriteFileBytes(f.product / L"updtconf.dat", pack::BuildUpdateConfig({1229}));
       }},
      {"installed configuration unreadable",
       [](const ConfigFolders& f) {
         // A count of 0 is refused by the reader, so the step can't tell what the installed
         // configuration lists and must not act.
         WriteFileBytes(f.product / L"updtconf.dat", pack::BuildUpdateConfig({}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigFolders f;
    c.prepare(f);
    // Read after `prepare`, because two of the rows rewrite the installed configuration and
    // `oldConfig` no longer describes it.
    const Bytes productConfig = ReadFileBytes(f.product / L"updtconf.dat");
    uint32_t attempted = 5;
    EXPECT_FALSE(f.Adopt(&attempted));
    EXPECT_EQ(attempted, 0u);
    EXPECT_EQ(ReadFileBytes(f.product / L"incupdt.dll"), f.oldLibrary);
    EXPECT_EQ(ReadFileBytes(f.product / L"updtconf.dat"), productConfig);
    EXPECT_FALSE(Exists(f.product / L"incupdt.inx"));
  }
  {
    SCOPED_TRACE("update ID 1229 already installed");
    ConfigFolders f;
    // The name carries the ID in hexadecimal: 1229 is 0x4CD, padded to eight digits. The single
    // byte inside is no full index; a file of that name is enough to refuse.
    WriteFileBytes(f.product / L"000004cd_index.dat", Bytes{1});
    uint32_t attempted = 5;
    EXPECT_FALSE(f.Adopt(&attempted));
    EXPECT_EQ(attempted, 0u);
    EXPECT_FALSE(Exists(f.product / L"incupdt.inx"));
  }
}

TEST(AdoptUpdateConfiguration, FailedStepsRestoreWhatTheyMovedAside) {
  {
    // The new library is judged on a handle that keeps it from changing until
    // it is copied; one that someone holds open for writing cannot be held,
    // so it counts as not shipped.
    SCOPED_TRACE("new library open for writing elsewhere");
    ConfigFolders f;
    // The default sharing still lets others read the library, but not hold it against writers. It
    // therefore counts as not shipped and `attempted` becomes 0, since nothing was moved.
    HeldOpen hold(f.update / L"incupdt.dll");
    ASSERT_TRUE(hold.ok());
    uint32_t attempted = 5;
    EXPECT_FALSE(f.Adopt(&attempted));
    EXPECT_EQ(attempted, 0u);
    f.ExpectUntouched();
  }
  {
    SCOPED_TRACE("installed library cannot be moved aside");
    ConfigFolders f;
    // Reading and writing are shared, so the installed library can still be opened; what fails is
    // the rename, which needs delete sharing. This comes after the conditions were met, hence
    // `attempted` 1.
    HeldOpen hold(f.product / L"incupdt.dll", FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(hold.ok());
    uint32_t attempted = 0;
    EXPECT_FALSE(f.Adopt(&attempted));
    EXPECT_EQ(attempted, 1u);
    f.ExpectUntouched();
  }
  {
    SCOPED_TRACE("new configuration open for writing elsewhere: the new library stays");
    ConfigFolders f;
    // The configuration can still be read, so the conditions pass and the library is installed
    // first. The later configuration step then fails.
    HeldOpen hold(f.update / L"updtconf.dat");
    ASSERT_TRUE(hold.ok());
    uint32_t attempted = 0;
    EXPECT_FALSE(f.Adopt(&attempted));
    EXPECT_EQ(attempted, 1u);
    // Only the configuration is put back: it has its old bytes and no updtconf.inx beside it. The
    // library exchange stands, with the old one in incupdt.inx, so the two steps are not undone
    // together.
    EXPECT_EQ(test::ListFolder(f.product.path()),
              f.Listing({L"incupdt.dll", L"incupdt.inx", L"updtconf.dat"}));
    EXPECT_EQ(ReadFileBytes(f.product / L"incupdt.dll"), f.newLibrary);
    EXPECT_EQ(ReadFileBytes(f.product / L"updtconf.dat"), f.oldConfig);
    EXPECT_EQ(ReadFileBytes(f.update / L"updtconf.dat"), f.newConfig);
  }
}

TEST(InstallScannerVariant, TheEditionChoosesTheVariant) {
  const Bytes in4 = SignedProgram(L"ours", L"scanner4.exe");
  const Bytes in5 = SignedProgram(L"ours", L"scanner5.exe");
  const Bytes old{'x'};
  // The chosen file is renamed to ztrscan.exe and the other deleted, so after a success neither
  // .in4 nor .in5 remains. Without an edition both are deleted, no scanner appears and the call
  // still returns true.
  const struct {
    const char* name;
    const char* edition;  // null: no naming texts
    bool existingScanner;
    bool result;
    const Bytes* scanner;  // null: absent
    bool in4Left, in5Left;
  } cases[] = {
      {"edition in capitals", "SELVORANTHIX", false, true, &in4, false, false},
      {"edition as written", "Selvoranthix", false, true, &in4, false, false},
      {"another edition", "Selvoran", false, true, &in5, false, false},
      {"no naming texts", nullptr, false, true, nullptr, false, false},
      {"existing scanner is not replaced", "Selvoranthix", true, false, &old, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir product, update;
    WriteFileBytes(product / HostName(), SignedProgram(L"ours", L"host_unmarked.exe"));
    WriteFileBytes(update / L"ztrscan.in4", in4);
    WriteFileBytes(update / L"ztrscan.in5", in5);
    // Read-only, so that both ways of disposing of this file, rename and deletion, are tried with
    // the attribute set.
    SetFileAttributesW((update / L"ztrscan.in5").c_str(), FILE_ATTRIBUTE_READONLY);
    if (c.existingScanner) WriteFileBytes(update / L"ztrscan.exe", old);
    EXPECT_EQ(InstallScannerVariant(product.c_str(), update.c_str(), c.edition), c.result);
    if (c.scanner)
      EXPECT_EQ(ReadFileBytes(update / L"ztrscan.exe"), *c.scanner);
    else
      EXPECT_FALSE(Exists(update / L"ztrscan.exe"));
    EXPECT_EQ(Exists(update / L"ztrscan.in4"), c.in4Left);
    EXPECT_EQ(Exists(update / L"ztrscan.in5"), c.in5Left);
  }
  TempDir product, update;
  WriteFileBytes(product / HostName(), SignedProgram(L"ours", L"host_unmarked.exe"));
  EXPECT_FALSE(InstallScannerVariant(product.c_str(), update.c_str(), "Selvoranthix"));
  EXPECT_TRUE(test::ListFolder(update.path()).empty());  // nothing to rename
  EXPECT_FALSE(InstallScannerVariant(product.c_str(), nullptr, "Selvoranthix"));
  EXPECT_FALSE(InstallScannerVariant(nullptr, update.c_str(), "Selvoranthix"));
}

TEST(ReadScanVersionMode, FirstNumberOfTheFirstTwentyBytes) {
  // Removing one byte from the 20-byte record leaves 19, too short to be read.
  Bytes cut = pack::BuildScanVersion(11, 0);
  cut.pop_back();
  Bytes longer = pack::BuildScanVersion(11, 0);
  // The extra bytes spell 13, which would give mode 3; the expected mode 1 shows that the number
  // is taken from the start of the file.
  longer.insert(longer.end(), {13, 0, 0, 0});
  const struct {
    const char* name;
    Bytes file;  // empty: absent
    // 11, 12 and 13 map to 1, 2 and 3; anything else, such as 14, -11 or a file that can't be
    // read, gives 0.
    int mode;
  } cases[] = {
      {"11", pack::BuildScanVersion(11, 2), 1},
      {"12", pack::BuildScanVersion(12, 0), 2},
      {"13", pack::BuildScanVersion(13, 9), 3},
      {"14", pack::BuildScanVersion(14, 0), 0},
      {"-11", pack::BuildScanVersion(-11, 0), 0},
      {"19 bytes", cut, 0},
      {"24 bytes", longer, 1},
      {"absent", Bytes{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir product;
    if (!c.file.empty()) WriteFileBytes(product / L"scanver.cnf", c.file);
    EXPECT_EQ(ReadScanVersionMode(product.c_str()), c.mode);
  }
  EXPECT_EQ(ReadScanVersionMode(nullptr), 0);
}

TEST(ChooseScannerVariant, TakesTheEditionFromTheProductLibrary) {
  const Bytes in4 = SignedProgram(L"ours", L"scanner4.exe");
  const Bytes in5 = SignedProgram(L"ours", L"scanner5.exe");
  // `first` in the library's answers is the edition passed on. A library that gives no texts and
  // one that is missing have the same outcome: both variants are deleted and no scanner is
  // installed.
  const struct {
    const char* name;
    const char* answers;  // null: no product library
    const Bytes* scanner;
  } cases[] = {
      {"edition in capitals", "rpi=1\nfirst=SELVORANTHIX\nsecond=Suite\n", &in4},
      {"another edition", "rpi=1\nfirst=Other\nsecond=Suite\n", &in5},
      {"library answers nothing", "rpi=0\nfirst=Selvoranthix\n", nullptr},
      {"no library", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir product, update;
    WriteFileBytes(product / HostName(), SignedProgram(L"ours", L"host_unmarked.exe"));
    if (c.answers) {
      test::InstallFake(L"dorvex", product.path());
      test::WriteFileText(product / L"dorvex.txt", c.answers);
    }
    WriteFileBytes(update / L"ztrscan.in4", in4);
    WriteFileBytes(update / L"ztrscan.in5", in5);
    // True in each row, even where no scanner results, so callers can't take the return value as
    // proof that ztrscan.exe exists.
    EXPECT_TRUE(ChooseScannerVariant(product.c_str(), update.c_str()));
    if (c.scanner)
      EXPECT_EQ(ReadFileBytes(update / L"ztrscan.exe"), *c.scanner);
    else
      EXPECT_FALSE(Exists(update / L"ztrscan.exe"));
    EXPECT_FALSE(Exists(update / L"ztrscan.in4"));
    EXPECT_FALSE(Exists(update / L"ztrscan.in5"));
  }
  TempDir update;
  EXPECT_FALSE(ChooseScannerVariant(nullptr, update.c_str()));
}

// A scanner folder registered in App Paths, with its section.ini.
class ReportReset : public ::testing::Test {
 protected:
  // Declared before the other two members because their initializers use its path. Destruction
  // runs in reverse, so the registration goes before the folder it points to.
  TempDir scanner;
  std::wstring settings = scanner / L"section.ini";
  test::ScannerRegistration registration{scanner.path() + L"\\"};

  void Set(const char* key, const char* value) {
    WritePrivateProfileStringA("UPDATE", key, value, test::Narrow(settings).c_str());
  }
  std::string Get(const char* key) {
    char value[64];
    // The default text tells a missing key from one that holds "0" or "1", which a numeric read
    // could blur.
    GetPrivateProfileStringA("UPDATE", key, "absent", value, sizeof value,
                             test::Narrow(settings).c_str());
    return value;
  }
  void SetFlags(const char* value) {
    for (const char* key : kFlags) Set(key, value);
  }
  // The flags cleared by a reset. ZTSRPT, the reporting switch, is kept out because the tests
  // check it separately.
  static constexpr const char* kFlags[] = {"ZTSRPT_ZTINXCOR", "ZTSRPT_ENINXCOR",
                                           "ZTSRPT_ROLLBACK_SUCC", "ZTSRPT_ROLLBACK_ATTMPT_OVER"};
};

TEST_F(ReportReset, OldVersionsSwitchReportingOnAndClearTheFlags) {
  Set("ZTSRPT", "0");
  SetFlags("1");
  // (244, 10) is the last version that is still reset; the next test starts at (244, 11).
  ResetReportsForVersion(244, 10);
  EXPECT_EQ(Get("ZTSRPT"), "1");
  for (const char* key : kFlags) EXPECT_EQ(Get(key), "0") << key;
}

TEST_F(ReportReset, NewerVersionsWriteNothing) {
  Set("ZTSRPT", "0");
  SetFlags("1");
  const Bytes before = ReadFileBytes(settings);
  ResetReportsForVersion(244, 11);
  // The major number decides first: minor 0 is below 10, but 300 is above 244, so this version is
  // newer.
  ResetReportsForVersion(300, 0);
  EXPECT_EQ(ReadFileBytes(settings), before);
}

TEST_F(ReportReset, ReportingAlreadyOnWritesNothing) {
  Set("ZTSRPT", "1");
  SetFlags("1");
  // The whole file is compared, so a write to a key that this test does not name would show as
  // well.
  const Bytes before = ReadFileBytes(settings);
  TempDir product;  // an installation at (1, 0)
  // With no index the version counts as (1, 0), old enough for a reset, so it is the switch being
  // on already that prevents the writes. The call still reports success.
  EXPECT_TRUE(ResetOldVersionReports(product.c_str()));
  EXPECT_EQ(ReadFileBytes(settings), before);
  EXPECT_FALSE(ResetOldVersionReports(nullptr));
}

TEST_F(ReportReset, MergeSuccessClearsTheFourFlagsOnly) {
  Set("ZTSRPT", "0");
  SetFlags("1");
  ClearMergeReportFlags();
  // Unlike the version reset, clearing after a merge must not turn on reporting that was off.
  EXPECT_EQ(Get("ZTSRPT"), "0");
  for (const char* key : kFlags) EXPECT_EQ(Get(key), "0") << key;
}

// Leaves an index under ID 1 from which the step reads the installed version. Without this call
// the product counts as version (1, 0).
void WriteInstalledVersion(const TempDir& product, uint32_t major, uint32_t minor) {
  pack::UpdateIndexSpec plan;
  plan.major = major;
  plan.minor = minor;
  WriteFileBytes(product / L"00000001_index.dat", pack::BuildUpdateIndex(plan));
}

TEST(RefreshHostExecutable, ModeOneActsOnlyInsideItsVersionWindow) {
  // Both end before the marker's place.
  const Bytes installed = SignedProgram(L"ours", L"host_small_old.exe");
  const Bytes fresh = SignedProgram(L"ours", L"host_small_new.exe");
  // The window runs from (81, 1) to (83, 14), both included, with the major number compared first:
  // (82, 0) is inside although its minor number is below 1.
  const struct {
    const char* name;
    bool index;
    uint32_t major, minor;
    bool replaced;
  } cases[] = {
      {"(82, 0)", true, 82, 0, true},   {"(81, 1)", true, 81, 1, true},
      {"(83, 14)", true, 83, 14, true}, {"(83, 15)", true, 83, 15, false},
      {"(81, 0)", true, 81, 0, false},  {"no index: (1, 0)", false, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostFolders f;
    WriteFileBytes(f.installed, installed);
    WriteFileBytes(f.fresh, fresh);
    if (c.index) WriteInstalledVersion(f.product, c.major, c.minor);
    uint32_t keepRunning = 0;
    // True inside and outside the window: a version that the rule does not cover is no failure,
    // and `keepRunning` tells whether the build was replaced.
    EXPECT_TRUE(RefreshHostExecutable(f.product.c_str(), f.download.c_str(), f.update.c_str(), 1,
                                      &keepRunning));
    EXPECT_EQ(keepRunning, c.replaced ? 0u : 1u);
    EXPECT_EQ(ReadFileBytes(f.installed), c.replaced ? fresh : installed);
    EXPECT_EQ(Exists(f.backup), c.replaced);
  }
}

TEST_F(ReportReset, InstalledVersionDecides) {
  const struct {
    const char* name;
    bool index;
    uint32_t major, minor;
    bool reset;
  } cases[] = {
      {"(244, 10)", true, 244, 10, true},
      {"(244, 11)", true, 244, 11, false},
      {"no index, no registry: (1, 0)", false, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("ZTSRPT", "0");
    SetFlags("1");
    // Taken after the switch and flags are set, so it holds the state that a newer version must
    // leave alone.
    const Bytes before = ReadFileBytes(settings);
    TempDir product;
    if (c.index) WriteInstalledVersion(product, c.major, c.minor);
    EXPECT_TRUE(ResetOldVersionReports(product.c_str()));
    if (c.reset) {
      EXPECT_EQ(Get("ZTSRPT"), "1");
      for (const char* key : kFlags) EXPECT_EQ(Get(key), "0") << key;
    } else {
      EXPECT_EQ(ReadFileBytes(settings), before);
    }
  }
}

// The registry tells the version when the installed index cannot; only the
// report reset asks it, never the host executable rule.
TEST_F(ReportReset, RegistryVersionServesTheReportResetOnly) {
  HostFolders f;
  test::InstallFake(L"dorvex", f.product.path());
  // The two texts name the registry key used below, SOFTWARE\Pub\Prod.
  test::WriteFileText(f.product / L"dorvex.txt", "rpi=1\nfirst=Pub\nsecond=Prod\n");
  {
    // 250.1 is newer than (244, 10). Were the registry ignored, the version would fall back to (1,
    // 0) and the flags would be cleared, so unchanged settings prove that it was read. The block
    // ends this value before the next one is set.
    test::RegistryValue version(L"SOFTWARE\\Pub\\Prod", L"IncUpdateIDEndVersion", L"250.1");
    Set("ZTSRPT", "0");
    SetFlags("1");
    const Bytes before = ReadFileBytes(settings);
    EXPECT_TRUE(ResetOldVersionReports(f.product.c_str()));
    EXPECT_EQ(ReadFileBytes(settings), before);
  }
  // 82.0 lies inside the mode 1 window, so a host rule that asked the registry would replace the
  // build. It sees (1, 0) instead and keeps it.
  test::RegistryValue inWindow(L"SOFTWARE\\Pub\\Prod", L"IncUpdateIDEndVersion", L"82.0");
  const Bytes installed = SignedProgram(L"ours", L"host_small_old.exe");
  WriteFileBytes(f.installed, installed);
  WriteFileBytes(f.fresh, SignedProgram(L"ours", L"host_small_new.exe"));
  uint32_t keepRunning = 0;
  EXPECT_TRUE(RefreshHostExecutable(f.product.c_str(), f.download.c_str(), f.update.c_str(), 1,
                                    &keepRunning));
  EXPECT_EQ(keepRunning, 1u);
  EXPECT_EQ(ReadFileBytes(f.installed), installed);
}

}  // namespace
}  // namespace vorq
