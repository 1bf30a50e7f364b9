// The ten exports of vorqupdt.dll. Each converts or checks its arguments and
// runs one road; no exception leaves the library. Their declarations are the
// public header's, so a host and the library cannot disagree on a signature.

#include "common/log.h"
#include "common/status.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "enginemap/engine_map_exports.h"
#include "update/folder_lock.h"
#include "update/roads.h"
#include "vorqupdt.h"

namespace vorq {
namespace {

// A folder text of an ANSI twin: converted when the system measures it
// between 1 and 260 characters, terminator included.
struct WidePath {
  wchar_t text[kPathCapacity] = {};
  bool Convert(const char* narrow) { return AnsiToWide(narrow, text, kPathCapacity); }
};

struct WideFolders {
  WidePath product, download, update;
  bool Convert(const char* p, const char* d, const char* u) {
    return product.Convert(p) && download.Convert(d) && update.Convert(u);
  }
};

// Converts the three folder texts of an ANSI twin and hands them to `wide`;
// the first text that cannot be converted ends the call with 1017.
template <typename F>
int WithWideFolders(const char* p, const char* d, const char* u, unsigned* status, F&& wide) {
  WideFolders w;
  if (!w.Convert(p, d, u)) {
    SetStatus(status, kStatusConversionFailed);
    return 0;
  }
  return wide(w.product.text, w.download.text, w.update.text);
}

template <typename F>
int Guarded(F&& body) {
  try {
    return body() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace
}  // namespace vorq

using vorq::Guarded;
using vorq::WithWideFolders;

extern "C" {

int IncUpdtMergeInxForInternet(const wchar_t* productFolder, const wchar_t* downloadFolder,
                               const wchar_t* updateFolder, unsigned* status) {
  return Guarded([&] {
    return vorq::IncUpdtMergeInx(1, 1, productFolder, downloadFolder, updateFolder, status);
  });
}

int IncUpdtMergeInxForPath(const wchar_t* productFolder, const wchar_t* downloadFolder,
                           const wchar_t* updateFolder, unsigned* status) {
  return Guarded([&] {
    return vorq::IncUpdtMergeInx(1, 0, productFolder, downloadFolder, updateFolder, status);
  });
}

int IncUpdtMergeInxForInternetA(const char* productFolder, const char* downloadFolder,
                                const char* updateFolder, unsigned* status) {
  return WithWideFolders(productFolder, downloadFolder, updateFolder, status,
                         [&](const wchar_t* p, const wchar_t* d, const wchar_t* u) {
                           return IncUpdtMergeInxForInternet(p, d, u, status);
                         });
}

int IncUpdtMergeInxForPathA(const char* productFolder, const char* downloadFolder,
                            const char* updateFolder, unsigned* status) {
  return WithWideFolders(productFolder, downloadFolder, updateFolder, status,
                         [&](const wchar_t* p, const wchar_t* d, const wchar_t* u) {
                           return IncUpdtMergeInxForPath(p, d, u, status);
                         });
}

int IncUpdtMergeInxForUpdateIdList(const UpdateIdEntry* entries, uint32_t count,
                                   int32_t /*reserved*/, int32_t internetFlag,
                                   const wchar_t* productFolder, const wchar_t* downloadFolder,
                                   const wchar_t* updateFolder, unsigned* status) {
  // The folder is held for the whole call, retirement included; a second
  // caller on it changes nothing, and retires nothing either.
  vorq::UpdateFolderLock lock;
  if (entries && count != 0 && productFolder && downloadFolder && updateFolder &&
      !Guarded([&] { return lock.Acquire(updateFolder); })) {
    Guarded([&] {
      return vorq::LogPrepare(productFolder) &&
             !vorq::LockUpdateFolder(&lock, updateFolder, status);
    });
    return 0;
  }
  wchar_t built[260] = L"";
  int result = Guarded([&] {
    return vorq::ProcessUpdateIdList(entries, count, internetFlag, productFolder, downloadFolder,
                                     updateFolder, status, built);
  });
  // The engine components' files are retired whatever the list's outcome,
  // except in the engine this call has just built, and except after a failed
  // engine update: that call leaves the engine map and the current engine as
  // they were, so that it can be run again (without the map an engine update
  // cannot run, and the current engine is what it builds from).
  bool engineUpdate = false;
  for (uint32_t i = 0; entries && i < count; ++i)
    engineUpdate = engineUpdate || entries[i].updateId == 4 || entries[i].updateId == 5;
  if (result || !engineUpdate)
    Guarded([&] { return vorq::RetireEngineFiles(productFolder, built[0] ? built : nullptr); });
  return result;
}

int IncUpdtMergeInxForUpdateIdListA(const UpdateIdEntry* entries, uint32_t count, int32_t reserved,
                                    int32_t internetFlag, const char* productFolder,
                                    const char* downloadFolder, const char* updateFolder,
                                    unsigned* status) {
  if (!entries || !productFolder || !downloadFolder || !updateFolder || !status) return 0;
  return WithWideFolders(productFolder, downloadFolder, updateFolder, status,
                         [&](const wchar_t* p, const wchar_t* d, const wchar_t* u) {
                           return IncUpdtMergeInxForUpdateIdList(entries, count, reserved,
                                                                 internetFlag, p, d, u, status);
                         });
}

int IncUpdtMergeInxFinalize(const wchar_t* productFolder, const wchar_t* folder2,
                            const wchar_t* folder3, int32_t /*reserved*/, uint64_t /*reserved64*/,
                            unsigned* status) {
  return Guarded([&] { return vorq::FinalizeUpdate(productFolder, folder2, folder3, status); });
}

int SetEngnMapLocationInfo(const wchar_t* productFolder, int32_t /*reserved*/,
                           const wchar_t* location, const wchar_t* engineRoot, unsigned* status) {
  return Guarded(
      [&] { return vorq::EngineMapSetLocation(productFolder, location, engineRoot, status); });
}

int GetEngnMapCurrentEngineLocation(const wchar_t* productFolder, int32_t /*reserved*/,
                                    wchar_t* buffer, int32_t capacity, unsigned* status) {
  return Guarded(
      [&] { return vorq::EngineMapCurrentLocation(productFolder, buffer, capacity, status); });
}

int IncUpdtMergeInxFinalizeA(const char* productFolder, const char* folder2, const char* folder3,
                             int32_t reserved, uint64_t reserved64, unsigned* status) {
  return WithWideFolders(productFolder, folder2, folder3, status,
                         [&](const wchar_t* p, const wchar_t* f2, const wchar_t* f3) {
                           return IncUpdtMergeInxFinalize(p, f2, f3, reserved, reserved64, status);
                         });
}

}  // extern "C"
