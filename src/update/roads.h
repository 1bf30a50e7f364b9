#pragma once

// The roads behind the exports: the signature-index merge, the update-ID
// list and the finalisation. The engine map's roads are its own
// (enginemap/engine_map_exports.h).

#include <cstdint>

#include "vorqupdt.h"

namespace vorq {

// Signature-index merge of one signature database (ID 1 or 3). Only the low
// byte of `roadSelector` counts: 1 is the Internet road, anything else the
// Path road.
bool IncUpdtMergeInx(uint32_t updateId, uint32_t roadSelector, const wchar_t* productFolder,
                     const wchar_t* downloadFolder, const wchar_t* updateFolder, unsigned* status);

// `builtEngineFolder` (260 characters, may be null) receives the next engine
// folder when the list applied an engine component, else an empty text.
bool ProcessUpdateIdList(const UpdateIdEntry* entries, uint32_t count, int32_t internetFlag,
                         const wchar_t* productFolder, const wchar_t* downloadFolder,
                         const wchar_t* updateFolder, unsigned* status,
                         wchar_t* builtEngineFolder = nullptr);

// Removes the engine components' files from every engine folder; run at the
// end of every update-ID list call. A call that has just built an engine
// names its folder in `keepFolder`, which is left whole.
bool RetireEngineFiles(const wchar_t* productFolder, const wchar_t* keepFolder = nullptr);

bool FinalizeUpdate(const wchar_t* productFolder, const wchar_t* folder2, const wchar_t* folder3,
                    unsigned* status);

}  // namespace vorq
