#pragma once

// The update-ID list: signature databases go to the signature merge, every
// other ID is a component update described by its signed component list.

#include <cstdint>

#include "update/statistics_line.h"

namespace vorq {

// One component update; true also when the ID has no list in updateFolder.
bool UpdateComponent(uint32_t updateId, int32_t internetFlag, const wchar_t* productFolder,
                     const wchar_t* downloadFolder, const wchar_t* updateFolder,
                     UpdateStatistics* stats, unsigned* status);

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
