#pragma once

// The update-ID list: signature databases go to the signature merge, every
// other ID is a component update described by its signed component list.

#include <cstdint>

#include "common/text.h"
#include "enginemap/engine_map.h"
#include "update/statistics_line.h"

namespace vorq {

// What the engine components of one update-ID list have built so far: the
// current engine, the next engine folder they are built in, the map entry
// that switches to it, the lists built there, and whether the switched map
// has been staged.
struct EngineBuild {
  bool built = false;
  wchar_t source[kPathCapacity] = L"";
  wchar_t target[kPathCapacity] = L"";
  EngineMapEntry switched{};
  uint32_t lists[2] = {};
  uint32_t listCount = 0;
  bool mapStaged = false;
  // The engine library's digest in a list built there, once one named it.
  bool libraryListed = false;
  uint8_t libraryDigest[16] = {};
};

// One component update; true also when the ID has no list in updateFolder.
// A component whose version is lower than the installed one fails with 1003
// and touches nothing. `engineBuild` carries the engine build from one ID
// of a list to the next; null for a component updated on its own.
bool UpdateComponent(uint32_t updateId, int32_t internetFlag, const wchar_t* productFolder,
                     const wchar_t* downloadFolder, const wchar_t* updateFolder,
                     UpdateStatistics* stats, unsigned* status, EngineBuild* engineBuild = nullptr);

// The facts about the installation that every statistics line carries.
bool FillStatistics(const wchar_t* productFolder, UpdateStatistics* stats, unsigned* status);

// Hands the statistics line of one component update to the report channel;
// true whatever the channel answers.
bool WriteStatisticsLine(uint32_t updateId, const wchar_t* productFolder,
                         const UpdateStatistics* stats);

// Copies every file (not the sub-folders) of one folder into another,
// overwriting.
bool CopyFolderFiles(const wchar_t* fromFolder, const wchar_t* toFolder);

// Copies overwriting, then deletes the source.
bool MoveByCopy(const wchar_t* from, const wchar_t* to);

}  // namespace vorq
