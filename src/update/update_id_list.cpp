#include "update/update_id_list.h"

#include <cstring>
#include <new>

#include "catalogue/install_info.h"
#include "common/consume.h"
#include "common/log.h"
#include "common/os_code.h"
#include "common/os_util.h"
#include "common/product_info.h"
#include "common/report.h"
#include "common/status.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "component/component_list.h"
#include "component/engine_core.h"
#include "component/package.h"
#include "component/signature_check.h"
#include "enginemap/engine_map.h"
#include "merge/merge_update.h"
#include "platform/file.h"
#include "platform/os_info.h"
#include "platform/profile.h"
#include "update/engine_retire.h"
#include "update/roads.h"

namespace vorq {
namespace {

constexpr uint32_t kKindComponent = kPackageModeComponent;
constexpr uint32_t kKindEngine = kPackageModeEngine;

uint32_t ComponentKind(uint32_t updateId) {
  return updateId == 4 || updateId == 5 ? kKindEngine : kKindComponent;
}

// The names handled whole by the list walk, handed to the package.
class SkipList {
 public:
  SkipList() = default;
  SkipList(const SkipList&) = delete;
  SkipList& operator=(const SkipList&) = delete;
  ~SkipList() {
    while (head_) {
      SkipListNode* next = head_->next;
      delete head_;
      head_ = next;
    }
  }
  bool Append(const char* name) {
    SkipListNode* node = new (std::nothrow) SkipListNode{};
    if (!node) return false;
    StrCopyA(node->name, sizeof node->name, name);
    (tail_ ? tail_->next : head_) = node;
    tail_ = node;
    return true;
  }
  const SkipListNode* head() const { return head_; }

 private:
  SkipListNode* head_ = nullptr;
  SkipListNode* tail_ = nullptr;
};

// Where an engine component is built: the current engine is the source, the
// next engine folder the target, and `switched` the map entry that makes the
// target current.
bool EngineFolders(const wchar_t* productFolder, wchar_t* source, wchar_t* target,
                   EngineMapEntry* switched, unsigned* status) {
  wchar_t mapPath[kPathCapacity];
  if (!PathJoin(productFolder, kEngineMapFileNameW, mapPath, kPathCapacity)) {
    *status = kStatusPathOrNewerInstalled;
    return false;
  }
  EngineMapEntry entry;
  if (!GetEngineMapEntry(mapPath, 0, &entry)) return false;
  if (!EngineFolder(mapPath, productFolder, kEngineSlotCurrent, source, kPathCapacity))
    return false;
  EngineFolderFailure why = EngineFolderFailure::kNone;
  if (!RotateEngineSlots(entry, productFolder, target, kPathCapacity, switched, &why)) {
    if (why == EngineFolderFailure::kConversion) *status = kStatusConversionFailed;
    return false;
  }
  if (!platform::FolderExists(target) && !platform::CreateFolder(target)) return false;
  return CopyFolderFiles(source, target);
}

// Stages the list's entries: removed files go, present ones are taken from
// updateFolder (into the target for an engine). The entries handled whole
// join the skip list when a patch is to follow.
bool StageEntries(const OwnedArray<ComponentEntry>& list, bool engine, bool patchApplies,
                  const wchar_t* updateFolder, const wchar_t* target, SkipList* skip,
                  unsigned* status) {
  for (const ComponentEntry& e : list) {
    wchar_t name[kPathCapacity], staged[kPathCapacity], built[kPathCapacity];
    if (!AnsiToWide(e.name, name, kPathCapacity)) {
      *status = kStatusConversionFailed;
      return false;
    }
    if (!PathJoin(updateFolder, name, staged, kPathCapacity) ||
        (engine && !PathJoin(target, name, built, kPathCapacity))) {
      *status = kStatusPathOrNewerInstalled;
      return false;
    }
    bool handled = false;
    if (e.action == kComponentRemoved) {
      if (engine && platform::FileExists(built)) {
        if (!DeleteFileIfPresent(built)) return false;
        handled = true;
      }
      if (platform::FileExists(staged)) {
        if (!DeleteFileIfPresent(staged)) return false;
        handled = true;
      }
    } else if (e.action == kComponentPresent && platform::FileExists(staged)) {
      handled = true;
      if (engine && !MoveByCopy(staged, built)) return false;
    }
    if (patchApplies && handled && !skip->Append(e.name)) return false;
  }
  return true;
}

// Every listed file is in place with its digest.
bool Verified(const wchar_t* listPath, const wchar_t* firstFolder, const wchar_t* secondFolder,
              unsigned* status) {
  OwnedArray<ComponentEntry> mismatches;
  if (!VerifyComponentList(listPath, firstFolder, secondFolder, &mismatches, status)) return false;
  return mismatches.empty();
}

void FormatNow(char* out, size_t capacity) {
  platform::LocalTime t{};
  platform::CurrentLocalTime(&t);
  FormatCalendarTime({t.year, t.month, t.day, t.hour, t.minute, t.second}, out, capacity);
}

}  // namespace

bool CopyFolderFiles(const wchar_t* fromFolder, const wchar_t* toFolder) {
  if (!fromFolder || !toFolder) return false;
  wchar_t pattern[kPathCapacity], from[kPathCapacity], to[kPathCapacity];
  if (!PathJoin(fromFolder, L"*", pattern, kPathCapacity)) return false;
  platform::DirectoryListing listing(pattern);
  if (!listing.is_open()) return false;
  while (listing.Next()) {
    if (listing.is_folder()) continue;
    if (!PathJoin(fromFolder, listing.name(), from, kPathCapacity) ||
        !PathJoin(toFolder, listing.name(), to, kPathCapacity))
      return false;
    platform::SetAttributes(to, platform::kAttributeNormal);
    if (!platform::CopyStaged(from, to)) return false;
    platform::SetAttributes(to, platform::kAttributeNormal);
  }
  return true;
}

bool MoveByCopy(const wchar_t* from, const wchar_t* to) {
  if (!from || !to) return false;
  // The source is an input of the call: it goes when the call has succeeded.
  if (!platform::CopyStaged(from, to)) return false;
  ConsumeInput(from, Consumption::kChecked);
  return true;
}

bool UpdateComponent(uint32_t updateId, int32_t internetFlag, const wchar_t* productFolder,
                     const wchar_t* downloadFolder, const wchar_t* updateFolder,
                     UpdateStatistics* stats, unsigned* status, EngineBuild* engineBuild) {
  if (!productFolder || !downloadFolder || !updateFolder || !stats || !status) {
    SetStatus(status, kStatusInvalidRequest);
    return false;
  }
  *status = kStatusOk;

  wchar_t listName[32], newList[kPathCapacity];
  if (StrFormat(listName, 32, L"%08x_compns.lst", updateId) < 0 ||
      !PathJoin(updateFolder, listName, newList, kPathCapacity)) {
    *status = kStatusPathOrNewerInstalled;
    return false;
  }
  // An ID whose list did not come has nothing to update.
  if (!platform::FileExists(newList)) return true;

  wchar_t indexName[32], installedIndex[kPathCapacity], newIndex[kPathCapacity];
  if (StrFormat(indexName, 32, L"%08x_index.dat", updateId) < 0 ||
      !PathJoin(productFolder, indexName, installedIndex, kPathCapacity) ||
      !PathJoin(downloadFolder, indexName, newIndex, kPathCapacity))
    return false;

  // The list stays held from its signature check until it has been read,
  // verified against and copied: no one can write, move or delete it in
  // between, nor keep it open for writing from before.
  platform::File heldList;
  if (!heldList.Open(newList, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting,
                     platform::FileShare::kReadSequential))
    return false;
  if (!VerifyComponentListSignature(newIndex, newList, status)) return false;

  ComponentVersionRecord record;
  uint32_t installedVersion = 0;
  if (platform::FileExists(installedIndex)) {
    if (!ReadComponentVersion(installedIndex, &record, status)) return false;
    installedVersion = record.componentVersion.get();
  }
  stats->installedVersion = installedVersion;
  if (!ReadComponentVersion(newIndex, &record, status)) return false;
  const uint32_t newVersion = record.componentVersion.get();
  stats->newVersion = newVersion;

  // An older list and its files, genuinely signed but replayed by a stale or
  // hostile mirror, must not take the place of a newer installation. The
  // signature covers the list, not the version record, so this holds only
  // against replays of what was once published.
  if (newVersion < installedVersion) {
    OperationLog log(L"UpdateComponent", productFolder);
    log.Print(L"Component %08x: version %u is older than the installed version %u; not installed",
              updateId, newVersion, installedVersion);
    *status = kStatusPathOrNewerInstalled;
    return false;
  }

  uint32_t applies = 0;
  if (!PatchApplies(internetFlag, productFolder, newIndex, installedVersion, &applies, status))
    return false;
  stats->patchApplies = static_cast<uint8_t>(applies);
  const bool patchApplies = applies == 1;

  const uint32_t kind = ComponentKind(updateId);
  const bool engine = kind == kKindEngine;
  EngineBuild localBuild;
  EngineBuild& build = engineBuild ? *engineBuild : localBuild;
  // A second engine component of the same call is built on top of the first
  // in the same next engine folder: the current engine is copied there once.
  if (engine && !build.built) {
    if (!EngineFolders(productFolder, build.source, build.target, &build.switched, status))
      return false;
    build.built = true;
  }
  const wchar_t* source = engine ? build.source : productFolder;
  const wchar_t* target = engine ? build.target : updateFolder;

  OwnedArray<ComponentEntry> list;
  if (!ReadComponentList(newList, &list, status)) return false;
  const PackageList signedList{list.data(), static_cast<uint32_t>(list.size()),
                               engine && build.libraryListed ? build.libraryDigest : nullptr};

  // The package is read and checked whole before any file is staged: one
  // that is damaged, or that would produce a file the signed list does not
  // have present, changes nothing.
  LoadedPackage package;
  wchar_t packagePath[kPathCapacity] = L"";
  if (patchApplies) {
    wchar_t packageName[64];
    if (StrFormat(packageName, 64, L"%08x_%08x_%08x.patch", updateId, newVersion,
                  installedVersion) < 0 ||
        !PathJoin(updateFolder, packageName, packagePath, kPathCapacity)) {
      *status = kStatusPathOrNewerInstalled;
      return false;
    }
    if (!platform::FileExists(packagePath)) {
      packagePath[0] = L'\0';
    } else {
      if (!package.Load(packagePath)) return false;
      char unlisted[kPathCapacity] = "";
      if (!PackageNamesListed(package, signedList, unlisted, sizeof unlisted)) {
        OperationLog log(L"UpdateComponent", productFolder);
        log.Print(
            L"Package %ls names %hs, which the component list does not have present; "
            L"not applied",
            packageName, unlisted);
        return false;
      }
    }
  }

  SkipList skip;
  if (!StageEntries(list, engine, patchApplies, updateFolder, target, &skip, status)) return false;

  if (packagePath[0]) {
    if (!ApplyLoadedPackage(kind, source, target, package, skip.head(), signedList,
                            NewMergeStrategy, status))
      return false;
    ConsumeInput(packagePath, Consumption::kChecked);
  }

  if (!engine) return Verified(newList, updateFolder, productFolder, status);

  wchar_t builtList[kPathCapacity];
  if (!PathJoin(target, listName, builtList, kPathCapacity)) {
    *status = kStatusPathOrNewerInstalled;
    return false;
  }
  // Copied while still held; updateFolder's copy goes with the call's other
  // inputs. The list is moved, so a copy that cannot be deleted fails the
  // call: otherwise a second call would find the list without the files and
  // the map it came with.
  if (!platform::CopyStaged(newList, builtList)) return false;
  heldList.Close();
  ConsumeInput(newList, Consumption::kChecked);
  if (!Verified(builtList, target, nullptr, status)) return false;
  // What an earlier engine component of this call built there must still be
  // whole: each list is verified again against the folder as it now is.
  for (uint32_t i = 0; i < build.listCount; ++i) {
    wchar_t earlier[32], earlierList[kPathCapacity];
    if (StrFormat(earlier, 32, L"%08x_compns.lst", build.lists[i]) < 0 ||
        !PathJoin(target, earlier, earlierList, kPathCapacity)) {
      *status = kStatusPathOrNewerInstalled;
      return false;
    }
    if (!Verified(earlierList, target, nullptr, status)) return false;
  }
  if (build.listCount < sizeof build.lists / sizeof build.lists[0])
    build.lists[build.listCount++] = updateId;
  // A later engine component that does not bring the library loads it as
  // this list verified it.
  for (const ComponentEntry& e : list) {
    wchar_t name[kPathCapacity];
    if (e.action == kComponentPresent && AnsiToWide(e.name, name, kPathCapacity) &&
        platform::CompareFileNames(name, kEngineCoreLibrary) == 0) {
      std::memcpy(build.libraryDigest, e.digest, sizeof build.libraryDigest);
      build.libraryListed = true;
    }
  }
  if (build.mapStaged) return true;

  // The switched map waits in updateFolder; the installed one stays as it is
  // until the host puts the new engine in place.
  wchar_t installedMap[kPathCapacity], stagedMap[kPathCapacity];
  if (!PathJoin(productFolder, kEngineMapFileNameW, installedMap, kPathCapacity) ||
      !PathJoin(updateFolder, kEngineMapFileNameW, stagedMap, kPathCapacity)) {
    *status = kStatusPathOrNewerInstalled;
    return false;
  }
  if (!PutEngineMapEntryInto(installedMap, stagedMap, 0, build.switched)) return false;
  build.mapStaged = true;
  return true;
}

bool FillStatistics(const wchar_t* productFolder, UpdateStatistics* stats, unsigned* status) {
  if (!productFolder || !stats || !status) return false;
  *status = kStatusOk;
  stats->osCode = OsCode();

  StrCopyA(stats->customerId, sizeof stats->customerId, "-");
  wchar_t section[kPathCapacity];
  char narrowSection[kPathCapacity];
  if (PathJoin(productFolder, L"section.ini", section, kPathCapacity) &&
      WideToAnsi(section, narrowSection, sizeof narrowSection))
    platform::ProfileGetStringA("SCAN_OPTIONS", "CUST_ID", "-", stats->customerId,
                                sizeof stats->customerId, narrowSection);

  StrCopyA(stats->productText1, sizeof stats->productText1, "-");
  StrCopyA(stats->productText2, sizeof stats->productText2, "-");
  char first[kProductTextCapacity] = "", second[kProductTextCapacity] = "";
  if (ProductInfoTexts(productFolder, first, second)) {
    first[sizeof first - 1] = second[sizeof second - 1] = '\0';
    StrCopyA(stats->productText1, sizeof stats->productText1, first);
    StrCopyA(stats->productText2, sizeof stats->productText2, second);
  }

  StrCopyA(stats->scanDateText, sizeof stats->scanDateText, "-");
  ScanVersionRecord scan;
  if (ReadScanVersion(productFolder, &scan)) {
    // A date that is not a real one leaves the text "-".
    FormatCalendarTime({scan.year, scan.month, scan.day, scan.hour, scan.minute, scan.second},
                       stats->scanDateText, sizeof stats->scanDateText);
    stats->scanVersion1 = scan.version1;
    stats->scanVersion2 = scan.version2;
  }

  ClientTypeFlag(productFolder, &stats->clientType, status);
  return true;
}

bool WriteStatisticsLine(uint32_t updateId, const wchar_t* productFolder,
                         const UpdateStatistics* stats) {
  if (!productFolder || !stats) return false;
  char now[kStatisticsTimeCapacity] = "-";
  FormatNow(now, sizeof now);
  char line[kStatisticsLineCapacity];
  FormatStatisticsLine(updateId, now, *stats, line);
  ReportSubmit(line, "", 2);
  return true;
}

bool ProcessUpdateIdList(const UpdateIdEntry* entries, uint32_t count, int32_t internetFlag,
                         const wchar_t* productFolder, const wchar_t* downloadFolder,
                         const wchar_t* updateFolder, unsigned* status,
                         wchar_t* builtEngineFolder) {
  if (builtEngineFolder) builtEngineFolder[0] = L'\0';
  if (!entries || !productFolder || !downloadFolder || !updateFolder || count == 0) {
    SetStatus(status, kStatusInvalidRequest);
    return false;
  }
  unsigned ignored = 0;
  if (!status) status = &ignored;
  *status = kStatusOk;

  // Packages and the files moved out of updateFolder stay until every ID of
  // the list has succeeded.
  InputConsumption inputs;
  UpdateStatistics stats{};
  EngineBuild build;
  unsigned fillStatus = 0;
  FillStatistics(productFolder, &stats, &fillStatus);

  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = entries[i].updateId;
    if (id == 1 || id == 3) {
      if (!IncUpdtMergeInx(id, static_cast<uint32_t>(internetFlag), productFolder, downloadFolder,
                           updateFolder, status))
        return false;
      continue;
    }
    int64_t before = 0, after = 0;
    TimerStamp(&before);
    const uint32_t failures = platform::FileFailures();
    const bool ok = UpdateComponent(id, internetFlag, productFolder, downloadFolder, updateFolder,
                                    &stats, status, &build);
    // Several steps of a component update fail without a status of their
    // own; when a file operation failed on the way, the call says so, so
    // that a failed disk or a held file never ends as a failure with 0.
    if (!ok && *status == kStatusOk && platform::FileFailures() != failures)
      *status = kStatusOpenOrSeriesFailed;
    // The engine this call built is kept whole by the retirement that ends
    // the call.
    if (ok && build.mapStaged && builtEngineFolder)
      StrCopy(builtEngineFolder, kPathCapacity, build.target);
    TimerStamp(&after);
    stats.elapsedSeconds = TimerElapsed(&after, &before);
    stats.result = ok ? 1 : 0;
    stats.status = *status;

    wchar_t settings[kPathCapacity];
    if (InstallSettingsFile(productFolder, settings, kPathCapacity) &&
        platform::ProfileGetIntW(L"UPDATE", L"DIFF_FTR", 0, settings) == 1)
      platform::ProfileWriteStringW(L"UPDATE", L"DIFF_AVL", ok ? L"1" : L"0", settings);

    WriteStatisticsLine(id, productFolder, &stats);
    if (!ok) return false;
  }
  // A file that had to go and could not is a failed call; what stays lets
  // the same call run again.
  if (!inputs.Commit()) {
    *status = kStatusOpenOrSeriesFailed;
    return false;
  }
  return true;
}

}  // namespace vorq
