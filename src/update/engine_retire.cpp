/*
 * Deletes the engine components' files from a product's engine folders, then the engine map.
 * RetireEngineFiles picks the component list to go by, finds three folders through the map and
 * adds a fixed one; each goes through RemoveUnlessKept to RemoveEngineFiles, which deletes the
 * listed files and then a fixed set of names. The map is needed to find the folders, so it goes
 * last, and a failure before that leaves it in place.
 */
#include "update/engine_retire.h"

#include <cwchar>

#include "common/status.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "component/component_list.h"
#include "enginemap/engine_map.h"
#include "platform/file.h"
#include "update/roads.h"

namespace vorq {
namespace {

// The files of an engine folder that belong to the engine components
// (update IDs 4 and 5), in the order they are deleted.
constexpr const wchar_t* kEngineFileNames[] = {
    L"auto.000",
    L"bdcore.so",
    L"cache.000",
    L"cache.001",
    L"cache.002",
    L"cache.003",
    L"cache.004",
    L"cache.005",
    L"cache.006",
    L"cache.007",
    L"cache.008",
    L"cache.009",
    L"cache.010",
    L"cache.011",
    L"cache.012",
    L"cache.013",
    L"cache.014",
    L"cache.015",
    L"cache.016",
    L"e2engver.cnf",
    L"00000004_compns.lst",
    L"00000005_compns.lst",
};
static_assert(sizeof(kEngineFileNames) / sizeof(kEngineFileNames[0]) == 22);

constexpr uint32_t kEngineComponentIds[] = {4, 5};
constexpr uint32_t kErrorFileNotFound = 2;

}  // namespace

bool DeleteFileIfPresent(const wchar_t* path) {
  if (!platform::FileExists(path)) return true;
  // Windows refuses to delete a read-only file, so the attributes are reset first; whether the
  // file is gone is judged by RemoveFile alone.
  platform::SetAttributes(path, platform::kAttributeNormal);
  return platform::RemoveFile(path);
}

bool RemoveEngineFiles(const wchar_t* folder, const wchar_t* listName) {
  if (!folder || !listName) return false;
  wchar_t path[kPathCapacity];
  if (!PathJoin(folder, listName, path, kPathCapacity)) return false;
  OwnedArray<ComponentEntry> entries;
  unsigned status = 0;
  // A missing list gives true, which lets RetireEngineFiles go on to the next folder; another read
  // failure gives false and stops it there.
  if (!ReadComponentList(path, &entries, &status)) return status == kStatusListMissing;

  bool listedDeleted = true;
  for (const ComponentEntry& entry : entries) {
    wchar_t name[kPathCapacity];
    // A name that cannot be converted or joined ends the call at once, before the fixed names are
    // tried.
    if (!AnsiToWide(entry.name, name, kPathCapacity) ||
        !PathJoin(folder, name, path, kPathCapacity))
      return false;
    // A file that stays does not stop the walk; the others still go.
    if (!DeleteFileIfPresent(path)) listedDeleted = false;
  }
  // Unlike the walk above, this stops at the first file that stays. The two list files come last
  // in the table, so a stop at an earlier name does not reach them.
  for (const wchar_t* name : kEngineFileNames)
    if (!PathJoin(folder, name, path, kPathCapacity) || !DeleteFileIfPresent(path)) return false;
  return listedDeleted;
}

namespace {

// The same folder, named with or without its trailing backslash, in any
// case, or by another spelling of the same folder (a short name).
bool SameFolder(const wchar_t* a, const wchar_t* b) {
  // Works on copies so that a trailing backslash can be cut without touching the caller's texts:
  // "C:\p\e1\" and "C:\p\e1" then compare equal.
  wchar_t x[kPathCapacity], y[kPathCapacity];
  if (StrCopy(x, kPathCapacity, a) < 0 || StrCopy(y, kPathCapacity, b) < 0) return false;
  for (wchar_t* t : {x, y}) {
    size_t n = std::wcslen(t);
    if (n > 0 && t[n - 1] == L'\\') t[n - 1] = L'\0';
  }
  return platform::CompareFileNames(x, y) == 0 || platform::IsSameFolder(x, y);
}

// The kept folder counts as done with nothing deleted in it; with a null keepFolder no folder is
// spared.
bool RemoveUnlessKept(const wchar_t* folder, const wchar_t* listName, const wchar_t* keepFolder) {
  return (keepFolder && SameFolder(folder, keepFolder)) || RemoveEngineFiles(folder, listName);
}

}  // namespace

bool RetireEngineFiles(const wchar_t* productFolder, const wchar_t* keepFolder) {
  if (!productFolder) return false;
  wchar_t mapPath[kPathCapacity];
  if (!PathJoin(productFolder, L"engnmap.dat", mapPath, kPathCapacity)) return false;
  // Without a map there is nothing to retire, which is success. Another error, such as path not
  // found (3), is a failure. LastError has to be read before another system call can replace it.
  if (platform::GetAttributes(mapPath) == platform::kInvalidAttributes)
    return platform::LastError() == kErrorFileNotFound;

  wchar_t listName[kPathCapacity] = L"";
  for (uint32_t id : kEngineComponentIds) {
    wchar_t name[kPathCapacity], indexPath[kPathCapacity];
    if (StrFormat(name, kPathCapacity, L"%08x_index.dat", id) < 0 ||
        !PathJoin(productFolder, name, indexPath, kPathCapacity))
      return false;
    // The first component with an index file decides, 4 before 5: "00000004_index.dat" selects
    // "00000004_compns.lst". With neither present listName stays empty, the folders are skipped
    // and only the map is deleted.
    if (platform::FileExists(indexPath)) {
      if (StrFormat(listName, kPathCapacity, L"%08x_compns.lst", id) < 0) return false;
      break;
    }
  }
  if (listName[0]) {
    // The next, the previous and the current engine, then the fixed folder.
    for (uint32_t slot : {2u, 0u, 1u}) {
      wchar_t folder[kPathCapacity];
      // Two slots may lead to the same folder: the first successful pass deletes the list as well,
      // so the second finds it missing and counts as done.
      if (!EngineFolder(mapPath, productFolder, slot, folder, kPathCapacity) ||
          !RemoveUnlessKept(folder, listName, keepFolder))
        return false;
    }
    wchar_t fixed[kPathCapacity];
    if (!PathJoin(productFolder, L"engine\\engine1", fixed, kPathCapacity) ||
        !RemoveUnlessKept(fixed, listName, keepFolder))
      return false;
  }
  platform::SetAttributes(mapPath, platform::kAttributeNormal);
  return platform::RemoveFile(mapPath);
}

}  // namespace vorq
