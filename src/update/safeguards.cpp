#include "update/safeguards.h"

#include <cwchar>
#include <vector>

#include "catalogue/install_info.h"
#include "catalogue/update_version.h"
#include "common/log.h"
#include "common/product_info.h"
#include "common/report.h"
#include "common/text.h"
#include "platform/file.h"
#include "platform/signature.h"
#include "platform/system.h"
#include "update/program_trust.h"
#include "update/update_config.h"

namespace vorq {
namespace {

using platform::FileAccess;
using platform::FileCreate;

// The installed database version of update ID 1: from productFolder's
// update index, else (with `registryFallback`) the registry, else (1, 0).
// The installed index is never deleted here. False only when its path
// cannot be formed.
bool InstalledVersionOfId1(const wchar_t* productFolder, bool registryFallback, uint32_t* major,
                           uint32_t* minor) {
  UpdateIndexInfo info{};
  if (registryFallback) {
    if (!ReadInstalledVersion(productFolder, 1, &info, false)) return false;
  } else {
    wchar_t name[32];
    wchar_t path[kPathCapacity];
    if (StrFormat(name, 32, L"%08x_index.dat", 1u) < 0 ||
        !PathJoin(productFolder, name, path, kPathCapacity))
      return false;
    if (!ReadUpdateIndex(path, &info)) UpdateIndexSetDefault(&info);
  }
  *major = info.Major;
  *minor = info.Minor;
  ReleaseUpdateIndex(&info);
  return true;
}

enum class MarkerCheck { kMatch, kMismatch, kFailed };

// Reads what lies at the marker's place of an executable into a zeroed
// buffer and compares it with the marker.
MarkerCheck CheckHostMarker(const wchar_t* path, const HostMarkerRule& rule) {
  platform::File file;
  if (!file.Open(path, FileAccess::kRead, FileCreate::kOpenExisting)) return MarkerCheck::kFailed;
  if (!file.Seek(static_cast<int64_t>(rule.offset), platform::SeekFrom::kBegin))
    return MarkerCheck::kFailed;
  uint8_t buffer[kHostMarkerReadSize] = {};
  size_t got = 0;
  if (!file.Read(buffer, sizeof buffer, &got)) return MarkerCheck::kFailed;
  file.Close();
  switch (CompareHostMarker(rule, ByteView(buffer, got))) {
    case HostMarkerFinding::kMatch:
      return MarkerCheck::kMatch;
    case HostMarkerFinding::kMismatch:
      return MarkerCheck::kMismatch;
    case HostMarkerFinding::kShortRead:
      break;
  }
  return MarkerCheck::kFailed;
}

// Deletes a file of a folder whatever its attributes; a missing file or a
// name that does not fit is no error.
void DeleteFromFolder(const wchar_t* folder, const wchar_t* name) {
  wchar_t path[kPathCapacity];
  if (!PathJoin(folder, name, path, kPathCapacity)) return;
  platform::SetAttributes(path, platform::kAttributeNormal);
  platform::RemoveFile(path);
}

// The file name of the running host's executable, taken from its image path;
// null when there is none.
const wchar_t* HostImageName(wchar_t (&image)[kPathCapacity]) {
  const size_t length = platform::ExecutablePathW(image, kPathCapacity);
  if (length == 0 || length >= kPathCapacity) return nullptr;
  const wchar_t* slash = std::wcsrchr(image, L'\\');
  if (!slash || slash[1] == L'\0') return nullptr;
  return slash + 1;
}

// productFolder's copy of the running host's executable, whose signer is
// the product's own publisher.
bool InstalledHostPath(const wchar_t* productFolder, wchar_t (&path)[kPathCapacity]) {
  wchar_t image[kPathCapacity];
  const wchar_t* name = HostImageName(image);
  return name && PathJoin(productFolder, name, path, kPathCapacity);
}

// What the trust provider finds for a file opened (or not) in `file`.
SignerFinding FindSigner(bool opened, const platform::File& file, const wchar_t* path,
                         platform::FileSigner* signer) {
  SignerFinding finding;
  finding.opened = opened;
  if (!opened) {
    finding.result = platform::LastError();
    return finding;
  }
  *signer = platform::SignerKeyOfFile(file, path);
  finding.result = signer->result;
  finding.key = ByteView(signer->key.data(), signer->key.size());
  return finding;
}

// Holds a program file from the update folder and judges its signature
// against the installed host executable's. True when it is our publisher's;
// it then stays held in `held`, so that what is installed is what was
// judged. A refusal is logged in one line under `operation`, and the caller
// goes on as if the file had not been shipped.
bool HoldIfOurs(const wchar_t* operation, const wchar_t* installedHost, const wchar_t* path,
                platform::File* held) {
  platform::File host;
  platform::FileSigner hostSigner, fileSigner;
  const bool hostOpened = host.Open(installedHost, FileAccess::kRead, FileCreate::kOpenExisting);
  const SignerFinding hostFinding = FindSigner(hostOpened, host, installedHost, &hostSigner);
  host.Close();
  const bool fileOpened = platform::HoldProgramFile(held, path);
  const SignerFinding fileFinding = FindSigner(fileOpened, *held, path, &fileSigner);
  const ProgramVerdict verdict = JudgeProgramFile(hostFinding, fileFinding);
  if (verdict.refusal == ProgramRefusal::kNone) return true;
  held->Close();
  wchar_t line[3 * kPathCapacity];
  if (FormatProgramRefusal(verdict, path, installedHost, line, 3 * kPathCapacity))
    OperationLog(operation).Print(L"%ls", line);
  return false;
}

// A backup that an earlier adoption left behind would stop every later one
// at its rename. The installed file is the one to keep, so the stale backup
// goes, but only while there is an installed file to take its place.
void ReplaceStaleBackup(const wchar_t* installed, const wchar_t* backup) {
  if (!platform::FileExists(installed) || !platform::PathExists(backup)) return;
  platform::SetAttributes(backup, platform::kAttributeNormal);
  platform::RemoveFile(backup);
}

constexpr const char* kSettingsSection = "UPDATE";
constexpr const char* kReportingKey = "ZTSRPT";
constexpr const char* kReportFlagKeys[] = {"ZTSRPT_ZTINXCOR", "ZTSRPT_ENINXCOR",
                                           "ZTSRPT_ROLLBACK_SUCC", "ZTSRPT_ROLLBACK_ATTMPT_OVER"};

}  // namespace

int ReadScanVersionMode(const wchar_t* productFolder) {
  ScanVersionRecord record{};
  if (!productFolder || !ReadScanVersion(productFolder, &record)) return ScanVersionMode(nullptr);
  return ScanVersionMode(&record);
}

bool RefreshHostExecutable(const wchar_t* productFolder, const wchar_t* downloadFolder,
                           const wchar_t* updateFolder, int mode, uint32_t* keepRunning) {
  if (!productFolder || !downloadFolder || !updateFolder || !keepRunning) return false;
  *keepRunning = 1;
  if (mode == 1) {
    uint32_t major = 0;
    uint32_t minor = 0;
    if (!InstalledVersionOfId1(productFolder, false, &major, &minor)) return false;
    if (!HostRuleCoversVersion(major, minor)) return true;
  }
  return ReplaceHostExecutable(productFolder, updateFolder, mode, keepRunning);
}

bool ReplaceHostExecutable(const wchar_t* productFolder, const wchar_t* updateFolder, int mode,
                           uint32_t* keepRunning) {
  if (!productFolder || !updateFolder || !keepRunning) return false;
  wchar_t image[kPathCapacity];
  const wchar_t* name = HostImageName(image);
  if (!name) return false;

  wchar_t fresh[kPathCapacity];
  wchar_t installed[kPathCapacity];
  if (!PathJoin(updateFolder, name, fresh, kPathCapacity)) return false;
  if (!platform::FileExists(fresh)) return true;
  if (!PathJoin(productFolder, name, installed, kPathCapacity)) return false;

  if (mode == 1) {
    const MarkerCheck check = CheckHostMarker(installed, kHostMarkerExpected);
    if (check == MarkerCheck::kFailed) return false;
    if (check == MarkerCheck::kMatch) return true;
  } else {
    // Only the marked build replaces, and only a build that is not marked.
    MarkerCheck check = CheckHostMarker(fresh, kHostMarkerMarked);
    if (check == MarkerCheck::kFailed) return false;
    if (check == MarkerCheck::kMismatch) return true;
    check = CheckHostMarker(installed, kHostMarkerMarked);
    if (check == MarkerCheck::kFailed) return false;
    if (check == MarkerCheck::kMatch) return true;
  }
  // The markers only say that a replacement is wanted; only our publisher's
  // signature makes the new build one. Held, it cannot change before the copy.
  platform::File held;
  if (!HoldIfOurs(L"RefreshHostExecutable", installed, fresh, &held)) return true;

  // The running image cannot be overwritten, but it can be moved aside; the
  // backup is never replaced, so a leftover one stops the replacement.
  wchar_t backupName[kPathCapacity];
  wchar_t backup[kPathCapacity];
  if (StrFormat(backupName, kPathCapacity, L"%ls.1zt", name) < 0) return false;
  if (!PathJoin(productFolder, backupName, backup, kPathCapacity)) return false;
  if (!platform::MoveFileTo(installed, backup)) return false;
  if (platform::CopyFileTo(fresh, installed, false)) {
    *keepRunning = 0;
    return true;
  }
  platform::MoveFileTo(backup, installed);
  return false;
}

bool ReadUpdateConfiguration(const wchar_t* path, uint32_t* listsId1229) {
  if (!listsId1229) return false;
  *listsId1229 = 0;
  if (!path) return false;
  // No valid configuration is longer than 256 records; a longer file is
  // refused before it is read.
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(path, &bytes, kUpdateConfigMaxSize)) return false;
  bool lists = false;
  if (DecodeUpdateConfig(ByteView(bytes.data(), bytes.size()), kUpdateIdNewUpdater, &lists) !=
      UpdateConfigFinding::kOk)
    return false;
  *listsId1229 = lists ? 1 : 0;
  return true;
}

bool AdoptUpdateConfiguration(const wchar_t* productFolder, const wchar_t* updateFolder,
                              uint32_t* attempted) {
  if (!productFolder || !updateFolder || !attempted) return false;
  *attempted = 0;
  constexpr size_t kCapacity = 1024;
  wchar_t newLibrary[kCapacity], newConfig[kCapacity];
  wchar_t library[kCapacity], libraryBackup[kCapacity];
  wchar_t config[kCapacity], configBackup[kCapacity];
  wchar_t indexName[32], index[kCapacity], host[kPathCapacity];
  if (!PathJoin(updateFolder, L"incupdt.dll", newLibrary, kCapacity) ||
      !PathJoin(updateFolder, L"updtconf.dat", newConfig, kCapacity) ||
      !PathJoin(productFolder, L"incupdt.dll", library, kCapacity) ||
      !PathJoin(productFolder, L"incupdt.inx", libraryBackup, kCapacity) ||
      !PathJoin(productFolder, L"updtconf.dat", config, kCapacity) ||
      !PathJoin(productFolder, L"updtconf.inx", configBackup, kCapacity) ||
      StrFormat(indexName, 32, L"%08x_index.dat", kUpdateIdNewUpdater) < 0 ||
      !PathJoin(productFolder, indexName, index, kCapacity) ||
      !InstalledHostPath(productFolder, host))
    return false;

  // Only a configuration that brings update ID 1229 to an installation that
  // has neither that ID's index nor a configuration listing it.
  if (!platform::FileExists(newLibrary) || !platform::FileExists(newConfig)) return false;
  uint32_t lists = 0;
  if (!ReadUpdateConfiguration(newConfig, &lists) || lists != 1) return false;
  if (platform::PathExists(index)) return false;
  if (!ReadUpdateConfiguration(config, &lists) || lists != 0) return false;
  platform::File held;
  if (!HoldIfOurs(L"AdoptUpdateConfiguration", host, newLibrary, &held)) return false;

  *attempted = 1;
  ReplaceStaleBackup(library, libraryBackup);
  if (!platform::MoveFileTo(library, libraryBackup)) return false;
  // Copied while held rather than renamed: the installed library is then a
  // file of productFolder of its own, not one more name of the shipped file,
  // which whoever wrote it could still reach through another hard link or
  // the rights it was created with. The shipped copy goes after.
  if (!platform::CopyStaged(newLibrary, library)) {
    platform::RemoveFile(library);
    platform::MoveFileTo(libraryBackup, library);
    return false;
  }
  held.Close();
  platform::RemoveFile(newLibrary);
  ReplaceStaleBackup(config, configBackup);
  if (!platform::MoveFileTo(config, configBackup)) return false;
  // Copied too, for the same reason: the installed configuration decides
  // whether a later library is adopted. One that someone holds open for
  // writing is not taken.
  platform::File heldConfig;
  if (!heldConfig.Open(newConfig, FileAccess::kRead, FileCreate::kOpenExisting,
                       platform::FileShare::kReadSequential) ||
      !platform::CopyStaged(newConfig, config)) {
    heldConfig.Close();
    platform::RemoveFile(config);
    platform::MoveFileTo(configBackup, config);
    return false;
  }
  heldConfig.Close();
  platform::RemoveFile(newConfig);
  platform::RemoveFile(configBackup);
  return true;
}

bool ChooseScannerVariant(const wchar_t* productFolder, const wchar_t* updateFolder) {
  if (!productFolder || !updateFolder) return false;
  char first[kPathCapacity] = {};
  char second[kPathCapacity] = {};
  if (!ProductInfoTexts(productFolder, first, second))
    return InstallScannerVariant(productFolder, updateFolder, nullptr);
  return InstallScannerVariant(productFolder, updateFolder, first);
}

bool InstallScannerVariant(const wchar_t* productFolder, const wchar_t* updateFolder,
                           const char* firstProductText) {
  if (!productFolder || !updateFolder) return false;
  if (!firstProductText) {
    // Without the edition neither variant can be chosen; neither may stay.
    DeleteFromFolder(updateFolder, L"ztrscan.in4");
    DeleteFromFolder(updateFolder, L"ztrscan.in5");
    return true;
  }
  wchar_t scanner[kPathCapacity];
  if (!PathJoin(updateFolder, L"ztrscan.exe", scanner, kPathCapacity)) return false;
  const bool primary = IsPrimaryEdition(firstProductText);
  const wchar_t* chosen = primary ? L"ztrscan.in4" : L"ztrscan.in5";
  DeleteFromFolder(updateFolder, primary ? L"ztrscan.in5" : L"ztrscan.in4");
  wchar_t variant[kPathCapacity];
  wchar_t host[kPathCapacity];
  if (!PathJoin(updateFolder, chosen, variant, kPathCapacity) ||
      !InstalledHostPath(productFolder, host))
    return false;
  if (!platform::FileExists(variant)) return false;  // nothing to rename
  platform::File held;
  if (!HoldIfOurs(L"ChooseScannerVariant", host, variant, &held)) {
    // A variant that is not ours goes the way of the one not chosen.
    DeleteFromFolder(updateFolder, chosen);
    return false;
  }
  // A rename, so an existing ztrscan.exe is never replaced.
  return platform::MoveHeldFile(&held, variant, scanner);
}

bool ResetOldVersionReports(const wchar_t* productFolder) {
  if (!productFolder) return false;
  int reporting = 0;
  if (SettingsReadInt(kSettingsSection, kReportingKey, &reporting) && reporting == 1) return true;
  uint32_t major = 0;
  uint32_t minor = 0;
  if (!InstalledVersionOfId1(productFolder, true, &major, &minor)) return false;
  ResetReportsForVersion(major, minor);
  return true;
}

void ResetReportsForVersion(uint32_t major, uint32_t minor) {
  if (!ReportsNeedReset(major, minor)) return;
  SettingsWriteUInt(kSettingsSection, kReportingKey, 1);
  ClearMergeReportFlags();
}

void ClearMergeReportFlags() {
  for (const char* key : kReportFlagKeys) SettingsWriteUInt(kSettingsSection, key, 0);
}

}  // namespace vorq
