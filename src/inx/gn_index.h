#pragma once

// The Gn family operations over files, and the silent Gen loader and saver
// of the component merge.

#include <cstdint>

#include "inx/gn_format.h"
#include "inx/inx_file.h"
#include "inx/inx_frame.h"

namespace vorq {

bool GnGetInxData(const wchar_t* path, int32_t role, InxData<GnRecord>* out, unsigned* status);
// GnGetInxData with the records put into the caller's room (the merge reads
// every file into one array) in their stored form, and their checksum; the
// same messages, reports and statuses.
bool GnGetInxStoredInto(const wchar_t* path, int32_t role, const InxRecordRoom& room,
                        uint32_t* count, uint32_t* checksum, unsigned* status);
bool GnIsInxValid(const wchar_t* path, int32_t role, uint32_t writtenChecksum, bool* valid,
                  unsigned* status);
bool GnCreateZeroInx(const wchar_t* path, unsigned* status);
// The records are already scrambled and the header's checksum set.
bool GnWriteInx(const wchar_t* path, const InxHeader* header, const GnCountBlock* countBlock,
                const GnRecord* records, unsigned* status);
// GnWriteInx with the records written in the given order: `order` holds, in
// the low 32 bits of each of `countBlock`'s count entries, the position in
// `records` of the record to write next. The records are already scrambled.
// `release`, when given, is called with `releaseContext` once a large file's
// write and proof have read the records and the order for the last time and
// its digest goes on from the file: their memory may go then.
bool GnWriteInxInOrder(const wchar_t* path, const InxHeader* header, const GnCountBlock* countBlock,
                       const GnRecord* records, const uint64_t* order, unsigned* status,
                       void (*release)(void*) = nullptr, void* releaseContext = nullptr);

// The record area (L bytes, unscrambled) and a pointer to each of its n
// records, both std::malloc'd and owned by the caller.
bool GenLoadInx(const wchar_t* path, uint8_t** area, uint8_t*** records, uint32_t* areaLength,
                uint32_t* recordCount, unsigned* status);
bool GenSaveInx(const wchar_t* path, const InxHeader* header, const GenCountBlock* countBlock,
                const uint8_t* area, uint32_t areaLength, unsigned* status);

}  // namespace vorq
