#pragma once

// The Gn family merge of a signature update: the installed "genmlwnm.inx"
// (or a zero index) copied into updateFolder, every applicable incremental
// Gn file read and deleted, and the sorted union written back.

#include <cstddef>
#include <cstdint>

#include "catalogue/update_series.h"
#include "inx/family_desc.h"
#include "inx/gn_format.h"
#include "inx/inx_frame.h"

namespace vorq {

// From this many records dropped for a repeated key, the merge sums their
// share of the checksum on worker threads, in pieces of kGnDroppedPiece.
constexpr size_t kGnDroppedOnWorkersFrom = size_t{1} << 17;
constexpr size_t kGnDroppedPiece = size_t{1} << 13;

bool GnMergeInx(uint32_t updateId, const UpdateSeriesList* series, const wchar_t* productFolder,
                const wchar_t* downloadFolder, const wchar_t* updateFolder,
                const InxFamilyRangeDesc* desc, unsigned* status);
// Puts the starting index into updateFolder: a copy of the installed one
// when the installation has reached the family's base version, else a zero
// index.
bool GnCheckCopyRequiredFiles(uint32_t updateId, const wchar_t* productFolder,
                              const wchar_t* updateFolder, const InxFamilyRangeDesc* desc,
                              unsigned* status);
// Writes the Gn index at `path` from every record of the list: sorted by
// key, one record per key, with its count block and checksum. An empty list
// writes nothing.
bool GnWriteInxFromInxDataList(const wchar_t* path, const InxDataList<GnRecord>* list,
                               unsigned* status);

}  // namespace vorq
