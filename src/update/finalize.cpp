/*
 * Cleans up after an update: it deletes stale files from the shared definitions folder, then
 * empties the next engine folder. FinalizeUpdate drives both parts, and only the second decides
 * its result. The definitions path is built from the common program files folder and a publisher
 * text read from the product information, while the engine folder is looked up through the engine
 * map. Both deletions work directly in one folder and pass over files that cannot be removed.
 */
#include "update/finalize.h"

#include <cwchar>

#include "common/product_info.h"
#include "common/status.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "enginemap/engine_map.h"
#include "platform/file.h"
#include "platform/shell_folder.h"
#include "update/definition_files.h"
#include "update/roads.h"

namespace vorq {
namespace {

constexpr size_t kPublisherTextCapacity = 100;  // wide characters, terminator included

// folder, a backslash unless it ends with one, and the wildcard.
bool SearchPattern(const wchar_t* folder, const wchar_t* wildcard, wchar_t* out) {
  // The length test keeps an empty folder text from being indexed before its start.
  size_t n = std::wcslen(folder);
  const wchar_t* separator = n > 0 && folder[n - 1] == L'\\' ? L"" : L"\\";
  return StrFormat(out, kPathCapacity, L"%ls%ls%ls", folder, separator, wildcard) >= 0;
}

}  // namespace

bool DefinitionsFolder(const wchar_t* productFolder, wchar_t* buffer, size_t capacity,
                       unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  // From here a failure can return false with the status still kStatusOk, so callers must test the
  // result itself.
  if (!productFolder || !buffer) return false;
  wchar_t common[kPathCapacity];
  if (!platform::CommonProgramFilesFolder(common, kPathCapacity)) return false;

  char first[112] = {}, second[112] = {};
  if (!ProductInfoTexts(productFolder, first, second)) return false;
  // Guarantees an end to the text even if the call filled the whole buffer.
  first[sizeof(first) - 1] = 0;
  wchar_t publisher[kPublisherTextCapacity];
  if (!AnsiToWide(first, publisher, kPublisherTextCapacity)) {
    *status = kStatusOutOfMemory;
    return false;
  }

  // Built locally first, so the caller's buffer is not touched until the full path is known to fit
  // a path.
  wchar_t folder[kPathCapacity];
  if (StrFormat(folder, kPathCapacity, L"%ls%ls%ls%ls%ls", common, L"\\", publisher, L"\\",
                L"Definitions") < 0)
    return false;
  if (StrCopy(buffer, capacity, folder) < 0) {
    *status = kStatusOutOfMemory;
    return false;
  }
  return true;
}

bool DeleteStaleDefinitionFiles(const wchar_t* folder, size_t /*capacity*/, unsigned* /*status*/) {
  if (!folder) return false;
  wchar_t pattern[kPathCapacity], path[kPathCapacity];
  if (!SearchPattern(folder, kDefinitionFilePattern, pattern)) return false;
  platform::DirectoryListing listing(pattern);
  // A listing that did not open is not told apart from an empty one, so a missing folder still
  // counts as success.
  while (listing.Next()) {
    if (listing.is_folder() || !IsStaleDefinitionFileName(listing.name())) continue;
    if (PathJoin(folder, listing.name(), path, kPathCapacity)) platform::RemoveFile(path);
  }
  return true;
}

bool DeleteFolderFiles(const wchar_t* folder) {
  if (!folder) return false;
  wchar_t pattern[kPathCapacity], path[kPathCapacity];
  if (!SearchPattern(folder, L"*", pattern)) return false;
  platform::DirectoryListing listing(pattern);
  // Unlike the stale-file clean-up, a folder that cannot be listed is a failure here.
  if (!listing.is_open()) return false;
  while (listing.Next()) {
    if (listing.is_folder()) continue;
    if (!PathJoin(folder, listing.name(), path, kPathCapacity)) continue;
    // Windows refuses to delete a read-only file, so the attributes are reset first.
    platform::SetAttributes(path, platform::kAttributeNormal);
    platform::RemoveFile(path);
  }
  return true;
}

bool FinalizeUpdate(const wchar_t* productFolder, const wchar_t* folder2, const wchar_t* folder3,
                    unsigned* status) {
  if (!productFolder || !folder2 || !folder3 || !status) return false;

  // The clean-up of the definitions folder does not hold up the rest.
  wchar_t definitions[kPathCapacity];
  if (DefinitionsFolder(productFolder, definitions, kPathCapacity, status))
    DeleteStaleDefinitionFiles(definitions, kPathCapacity, status);

  wchar_t mapPath[kPathCapacity], next[kPathCapacity];
  if (!PathJoin(productFolder, kEngineMapFileNameW, mapPath, kPathCapacity)) return false;
  // When the engine folder cannot be determined, this returns before anything in an engine folder
  // is deleted.
  if (!EngineFolder(mapPath, productFolder, kEngineSlotNext, next, kPathCapacity)) return false;
  return DeleteFolderFiles(next);
}

}  // namespace vorq
