/*
 * Reads installed and downloaded index versions from disk and prepares the list of steps between
 * them. The installed version comes from its index file or, if that is missing or damaged, from
 * the registry, and failing that is (1, 0). Both ways of preparing a series share one course that
 * reads the download, then the installed version, compares them and calls a builder. The other
 * functions answer a version query, write both versions to the log, or compute the checksum of a
 * file's tail. Version records own their text, so each path that fills one also releases it or
 * hands it to the caller.
 */
#include "catalogue/update_version.h"

#include <cwchar>
#include <vector>

#include "common/log.h"
#include "common/product_info.h"
#include "common/status.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "platform/file.h"
#include "platform/registry.h"

namespace vorq {
namespace {

constexpr size_t kWideProductText = 200;  // characters of each converted text

// Update 1 gives 00000001_index.dat, since the number is padded to eight hexadecimal digits.
bool IndexFileName(uint32_t updateId, wchar_t* name) {
  return StrFormat(name, kPathCapacity, L"%08x_index.dat", updateId) >= 0;
}

// folder + a backslash unless it already ends with one + name.
bool FolderFile(const wchar_t* folder, const wchar_t* name, wchar_t* out) {
  // The output must hold kPathCapacity characters. An empty name is allowed and yields just the
  // folder with its closing backslash.
  if (StrCopy(out, kPathCapacity, folder) < 0) return false;
  size_t n = std::wcslen(out);
  if ((n == 0 || out[n - 1] != L'\\') && StrAppend(out, kPathCapacity, L"\\") < 0) return false;
  return StrAppend(out, kPathCapacity, name) >= 0;
}

// The installed version of an index path, with the registry and default
// fallbacks; an unreadable file is deleted first when asked.
// False only when the file is there but could not be read (another process
// holds it, an I/O error): its version is unknown, and no fallback may stand
// in for it, or a merge would start from the wrong version.
bool ReadWithFallbacks(const wchar_t* productFolder, const wchar_t* path, UpdateIndexInfo* info,
                       bool deleteIfUnreadable) {
  bool damaged = false;
  if (ReadUpdateIndexChecked(path, info, &damaged)) return true;
  // The record is released here, so callers must pass it initialised, for example zeroed.
  ReleaseUpdateIndex(info);
  if (!damaged && platform::FileExists(path)) return false;
  // Only a file that was read and failed its checks is damaged; one that
  // another process holds, or that could not be read, is left alone.
  if (deleteIfUnreadable && damaged) {
    // Windows refuses to delete a read-only file, so the attributes are reset first.
    platform::SetAttributes(path, platform::kAttributeNormal);
    platform::RemoveFile(path);
  }
  // The fallback records carry a version but no text.
  if (!ReadRegistryVersion(productFolder, info)) UpdateIndexSetDefault(info);
  return true;
}

// Joins folder and name directly, so the folder in context must already end with a backslash.
bool InFolder(void* context, const wchar_t* fileName) {
  wchar_t path[kPathCapacity];
  // A path that cannot be composed names no file.
  if (StrCopy(path, kPathCapacity, static_cast<const wchar_t*>(context)) < 0 ||
      StrAppend(path, kPathCapacity, fileName) < 0)
    return false;
  return platform::FileExists(path);
}

// The common course of both roads: read both versions, compare them, build.
template <typename Build>
bool PrepareSeries(uint32_t updateId, const wchar_t* productFolder, const wchar_t* downloadFolder,
                   UpdateSeriesList** list, unsigned* status, Build&& build) {
  wchar_t name[kPathCapacity], installedPath[kPathCapacity], newPath[kPathCapacity];
  if (!IndexFileName(updateId, name) || !FolderFile(productFolder, name, installedPath) ||
      !FolderFile(downloadFolder, name, newPath)) {
    *status = kStatusOutOfMemory;
    return false;
  }
  UpdateIndexInfo fresh{}, installed{};
  // The download is read first: if it is unusable, the course ends before the installed index can
  // be deleted as damaged.
  if (!ReadUpdateIndex(newPath, &fresh)) {
    ReleaseUpdateIndex(&fresh);
    *status = kStatusInvalidRequest;
    return false;
  }
  bool ok = false;
  // Deletion is allowed here, so a damaged installed index is removed and a fallback version takes
  // its place. The comparisons must come before the build, which looks for the installed version
  // among the entries of the new index. A build that succeeds with a null list found nothing to do
  // and gets a status of its own.
  if (!ReadWithFallbacks(productFolder, installedPath, &installed, true)) {
    *status = kStatusOpenOrSeriesFailed;
  } else if (VersionOlder(fresh.Major, fresh.Minor, installed.Major, installed.Minor)) {
    *status = kStatusPathOrNewerInstalled;
  } else if (fresh.Major == installed.Major && fresh.Minor == installed.Minor) {
    *status = kStatusNameOrEqualVersions;
  } else if (!build(fresh, installed)) {
    *status = kStatusOpenOrSeriesFailed;
  } else if (!*list) {
    *status = kStatusNoApplicableUpdate;
  } else {
    ok = true;
  }
  // The list holds copies of the version numbers, so both records can go before it is used.
  ReleaseUpdateIndex(&fresh);
  ReleaseUpdateIndex(&installed);
  return ok;
}

}  // namespace

// Gives the same checksum as the in-memory form but reads at most one block, and puts the file
// position back afterwards. With 3,000 bytes and start 100 the region is 2,900 bytes, so it reads
// 852 bytes from position 2,148.
bool TailBlockCrc32(platform::File& file, uint64_t start, uint32_t* crc) {
  uint64_t position = 0, length = 0;
  if (!crc || !file.Tell(&position) || !file.Size(&length)) return false;
  uint64_t region = length > start ? length - start : 0;
  uint8_t block[kTailBlockSize];
  size_t size = static_cast<size_t>(region - TailBlockOffset(region));
  // An empty region needs no read: size is then 0 and BlockCrc32 gives 0.
  bool ok = region == 0 || (file.Seek(static_cast<int64_t>(start + TailBlockOffset(region)),
                                      platform::SeekFrom::kBegin) &&
                            file.ReadExact(block, size));
  if (ok) *crc = BlockCrc32(ByteView(block, size));
  // The seek stands before ok in the condition, so the position is restored even after a failed
  // read.
  return file.Seek(static_cast<int64_t>(position), platform::SeekFrom::kBegin) && ok;
}

bool ReadUpdateIndex(const wchar_t* path, UpdateIndexInfo* info) {
  bool damaged = false;
  return ReadUpdateIndexChecked(path, info, &damaged);
}

// Tells a damaged file from one that could not be read, because ReadWithFallbacks deletes or
// replaces only the former. The flag must not be null. It is set for a file over the size limit or
// one that fails decoding; a failed open, read or allocation leaves it false.
bool ReadUpdateIndexChecked(const wchar_t* path, UpdateIndexInfo* info, bool* damaged) {
  *damaged = false;
  if (!path || !info || !platform::FileExists(path)) return false;
  platform::File file;
  uint64_t size = 0;
  if (!file.Open(path, platform::FileAccess::kRead, platform::FileCreate::kOpenExisting) ||
      !file.Size(&size))
    return false;
  if (size > kUpdateIndexFileLimit) {
    *damaged = true;
    return false;
  }
  std::vector<uint8_t> bytes;
  try {
    // The resize can throw when memory is short; that says nothing about the file, so it is not
    // reported as damage.
    bytes.resize(static_cast<size_t>(size));
  } catch (...) {
    return false;
  }
  size_t got = 0;
  if (size != 0 && !file.Read(bytes.data(), bytes.size(), &got)) return false;
  // Only the bytes actually read are decoded, so a short read shows up as a decoding failure. An
  // empty file takes the same way and counts as damaged.
  bytes.resize(got);
  UpdateIndexView view;
  if (DecodeUpdateIndex(ByteView(bytes.data(), bytes.size()), &view) != UpdateIndexFinding::kOk) {
    *damaged = true;
    return false;
  }
  return UpdateIndexInfoFrom(view, info);
}

// Builds the key from the two product texts and parses the version found there. The record is left
// alone until the value has been parsed, so a failure changes nothing in it.
bool ReadRegistryVersion(const wchar_t* productFolder, UpdateIndexInfo* info) {
  char first[kProductTextCapacity] = {}, second[kProductTextCapacity] = {};
  if (!info || !ProductInfoTexts(productFolder, first, second)) return false;
  wchar_t wideFirst[kWideProductText], wideSecond[kWideProductText];
  wchar_t key[kPathCapacity];
  if (!AnsiToWide(first, wideFirst, kWideProductText) ||
      !AnsiToWide(second, wideSecond, kWideProductText) ||
      StrFormat(key, kPathCapacity, L"SOFTWARE\\%ls\\%ls", wideFirst, wideSecond) < 0)
    return false;
  wchar_t value[50];
  platform::RegistryKey reg;
  if (!reg.OpenLocalMachine(key) || !reg.QueryText(L"IncUpdateIDEndVersion", value, sizeof value))
    return false;
  int major = 0, minor = 0;
  // Both numbers are required: "3.12" gives (3, 12), while "3" is refused.
  if (std::swscanf(value, L"%d.%d", &major, &minor) != 2) return false;
  ReleaseUpdateIndex(info);
  info->A = 1;
  info->B = 0;
  info->Major = static_cast<uint32_t>(major);
  info->Minor = static_cast<uint32_t>(minor);
  return true;
}

// The record must be initialised, because the fallbacks release its old text. On success the
// caller releases it with ReleaseUpdateIndex.
bool ReadInstalledVersion(const wchar_t* productFolder, uint32_t updateId, UpdateIndexInfo* info,
                          bool deleteIfUnreadable) {
  wchar_t name[kPathCapacity], path[kPathCapacity];
  if (!productFolder || !info || !IndexFileName(updateId, name) ||
      !PathJoin(productFolder, name, path, kPathCapacity))
    return false;
  // The version of a file that could not be read is unknown: the fallbacks
  // stand in for a missing or damaged file only.
  return ReadWithFallbacks(productFolder, path, info, deleteIfUnreadable);
}

bool PrepareSeriesForInternet(uint32_t updateId, const wchar_t* productFolder,
                              const wchar_t* downloadFolder, int variant, UpdateSeriesList** list,
                              unsigned* status) {
  // With a null argument neither the list nor the status is written. On success the caller owns
  // the list and frees it with FreeSeriesList.
  if (!productFolder || !downloadFolder || !list || !status) return false;
  *status = kStatusOk;
  *list = nullptr;
  return PrepareSeries(updateId, productFolder, downloadFolder, list, status,
                       [&](const UpdateIndexInfo& fresh, const UpdateIndexInfo& installed) {
                         return BuildSeriesByIndex(&fresh, installed.Major, installed.Minor,
                                                   variant, list);
                       });
}

bool PrepareSeriesForPath(uint32_t updateId, const wchar_t* productFolder,
                          const wchar_t* downloadFolder, const wchar_t* updateFolder,
                          UpdateSeriesList** list, unsigned* status) {
  if (!productFolder || !downloadFolder || !updateFolder || !list || !status) return false;
  *status = kStatusOk;
  *list = nullptr;
  wchar_t folder[kPathCapacity];
  // The empty name only adds the closing backslash that InFolder needs. The buffer outlives the
  // build, which uses it through the context pointer.
  if (!FolderFile(updateFolder, L"", folder)) {
    *status = kStatusOutOfMemory;
    return false;
  }
  return PrepareSeries(updateId, productFolder, downloadFolder, list, status,
                       [&](const UpdateIndexInfo& fresh, const UpdateIndexInfo& installed) {
                         return BuildSeriesByFiles(updateId, FilePresence{InFolder, folder}, &fresh,
                                                   installed.Major, installed.Minor, list);
                       });
}

// The folder is passed on unchanged, so it must already end with a backslash. The cast only fits
// the untyped context; InFolder reads it as const again.
bool SelectByFilesInFolder(uint32_t updateId, const wchar_t* updateFolder, SeriesEntry* entries,
                           size_t count, int64_t start) {
  if (!updateFolder) return false;
  return SelectByFiles(updateId, FilePresence{InFolder, const_cast<wchar_t*>(updateFolder)},
                       entries, count, start);
}

bool IsInstalledVersionAtLeast(uint32_t updateId, const wchar_t* productFolder,
                               const wchar_t* updateFolder, uint32_t major, uint32_t minor,
                               uint32_t* result, unsigned* status) {
  if (!productFolder || !updateFolder || !result || !status) {
    // SetStatus is used here because status itself may be the null argument.
    SetStatus(status, kStatusMissingArgument);
    return false;
  }
  *status = kStatusOk;
  UpdateIndexInfo installed{};
  wchar_t name[kPathCapacity], path[kPathCapacity];
  if (!IndexFileName(updateId, name) || !PathJoin(productFolder, name, path, kPathCapacity)) {
    *status = kStatusPathOrNewerInstalled;
    return false;
  }
  // A mere query must not alter the installation, so a damaged index is left in place. The result
  // is written only if this succeeds; installed (2, 1) against a wanted (1, 30) gives 1, as the
  // major number decides.
  if (!ReadWithFallbacks(productFolder, path, &installed, false)) {
    ReleaseUpdateIndex(&installed);
    *status = kStatusOpenOrSeriesFailed;
    return false;
  }
  *result = VersionAtLeast(installed.Major, installed.Minor, major, minor) ? 1 : 0;
  ReleaseUpdateIndex(&installed);
  return true;
}

// Returns false without a version line if the downloaded index cannot be read. An installed
// version that cannot be determined does not stop it: (1, 0) is logged in its place.
bool IncUpdtLogVersion(const wchar_t* productFolder, const wchar_t* downloadFolder,
                       const wchar_t* updateFolder) {
  OperationLog log(L"IncUpdtLogVersion");
  if (!productFolder || !downloadFolder || !updateFolder) return false;
  wchar_t path[kPathCapacity];
  UpdateIndexInfo fresh{}, installed{};
  if (!PathJoin(downloadFolder, L"00000001_index.dat", path, kPathCapacity) ||
      !ReadUpdateIndex(path, &fresh)) {
    ReleaseUpdateIndex(&fresh);
    return false;
  }
  if (!ReadInstalledVersion(productFolder, 1, &installed, false)) UpdateIndexSetDefault(&installed);
  log.PrintProductOnly(
      L"Client version - [Major : %lu] [Minor : %lu] >> Server version - [Major : %lu] [Minor : "
      L"%lu]",
      static_cast<unsigned long>(installed.Major), static_cast<unsigned long>(installed.Minor),
      static_cast<unsigned long>(fresh.Major), static_cast<unsigned long>(fresh.Minor));
  ReleaseUpdateIndex(&fresh);
  ReleaseUpdateIndex(&installed);
  return true;
}

}  // namespace vorq
