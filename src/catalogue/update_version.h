#pragma once

// The versions of the installed and the new update index, their fallbacks,
// and the series of steps that a signature merge applies.

#include <cstdint>

#include "catalogue/update_index.h"
#include "catalogue/update_series.h"

namespace vorq {

namespace platform {
class File;
}

// TailBlockCrc32 of an open file's region from `start` to its end; the file
// position is left where it was. Only the last block is read.
bool TailBlockCrc32(platform::File& file, uint64_t start, uint32_t* crc);

bool ReadUpdateIndex(const wchar_t* path, UpdateIndexInfo* info);
// The same read, telling a damaged file (read, and refused by its checks)
// from one that could not be opened or read (absent, held by another
// process, an I/O error), which says nothing about its contents.
bool ReadUpdateIndexChecked(const wchar_t* path, UpdateIndexInfo* info, bool* damaged);
// The installed version: the installed index, else the registry, else the
// default (1, 0). False when the path cannot be composed, or when the
// installed index is there but cannot be read: its version is then unknown.
bool ReadInstalledVersion(const wchar_t* productFolder, uint32_t updateId, UpdateIndexInfo* info,
                          bool deleteIfUnreadable);
// The product key's value IncUpdateIDEndVersion ("%d.%d"), found through the
// product information library; no text.
bool ReadRegistryVersion(const wchar_t* productFolder, UpdateIndexInfo* info);

bool PrepareSeriesForInternet(uint32_t updateId, const wchar_t* productFolder,
                              const wchar_t* downloadFolder, int variant, UpdateSeriesList** list,
                              unsigned* status);
bool PrepareSeriesForPath(uint32_t updateId, const wchar_t* productFolder,
                          const wchar_t* downloadFolder, const wchar_t* updateFolder,
                          UpdateSeriesList** list, unsigned* status);
bool IsInstalledVersionAtLeast(uint32_t updateId, const wchar_t* productFolder,
                               const wchar_t* updateFolder, uint32_t major, uint32_t minor,
                               uint32_t* result, unsigned* status);
bool IncUpdtLogVersion(const wchar_t* productFolder, const wchar_t* downloadFolder,
                       const wchar_t* updateFolder);

// Selection by files over a folder that ends with a backslash.
bool SelectByFilesInFolder(uint32_t updateId, const wchar_t* updateFolder, SeriesEntry* entries,
                           size_t count, int64_t start);

}  // namespace vorq
