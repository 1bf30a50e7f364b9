#include "inx/component_file.h"

#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/md5.h"
#include "common/owned_array.h"
#include "common/proven_digest.h"
#include "common/status.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "inx/inx_file.h"
#include "platform/file.h"

namespace vorq {

bool IncGetComponentFileData(const wchar_t* path, ComponentFileRecord** records, uint32_t* count,
                             unsigned* status) {
  OperationLog log(L"IncGetComponentFileData");
  if (!status) return false;
  *status = kStatusOk;
  if (!path || !records || !count) {
    *status = kStatusMissingArgument;
    return false;
  }
  // A failed read leaves the caller without records.
  *records = nullptr;
  *count = 0;
  InxData<ComponentFileRecord> data;
  if (!InxReadFile(kComponentFileFamily, path, kInxRoleDownloaded, log, &data, status))
    return false;
  *count = data.recordCount();
  *records = data.records.release();
  return true;
}

bool IncCheckComponentFiles(const wchar_t* listPath, const wchar_t* folder, unsigned* status) {
  if (!status) return false;
  *status = kStatusOk;
  if (!listPath || !folder) {
    *status = kStatusMissingArgument;
    return false;
  }
  OwnedArray<ComponentFileRecord> records;
  {
    ComponentFileRecord* read = nullptr;
    uint32_t count = 0;
    if (!IncGetComponentFileData(listPath, &read, &count, status)) return false;
    records.Adopt(read, count);
  }

  char path[kPathCapacity];
  size_t folderLength = 0;
  bool ok = WideToAnsi(folder, path, sizeof path) && (folderLength = std::strlen(path)) != 0;
  if (ok && path[folderLength - 1] != '\\') {
    ok = folderLength + 1 < sizeof path;
    if (ok) {
      path[folderLength++] = '\\';
      path[folderLength] = 0;
    }
  }
  if (!ok) {
    *status = kStatusNameOrEqualVersions;
    return false;
  }
  for (const ComponentFileRecord& r : records) {
    // A downloaded name may only name a file inside the folder.
    if (!IsBareFileName(r.fileName, sizeof r.fileName)) {
      *status = kStatusCorrupt;
      return false;
    }
    // Folder and name together must fit; a path is never cut.
    size_t nameLength = std::strlen(r.fileName);
    if (folderLength + nameLength >= sizeof path) {
      *status = kStatusNameOrEqualVersions;
      return false;
    }
    std::memcpy(path + folderLength, r.fileName, nameLength + 1);
    wchar_t wide[kPathCapacity];
    if (!AnsiToWide(path, wide, kPathCapacity)) {
      *status = kStatusNameOrEqualVersions;
      return false;
    }
    if (!platform::FileExists(wide)) continue;
    // A file this merge wrote was digested when its proof read it back; one
    // that has since changed its length is digested again.
    uint8_t digest[16];
    uint64_t length = 0;
    bool known =
        platform::FileSizeFromDirectory(wide, &length) && RecallProvenDigest(wide, length, digest);
    if ((!known && !FileMd5(path, digest)) || std::memcmp(digest, r.digest, sizeof digest) != 0)
      return false;
  }
  return true;
}

}  // namespace vorq
