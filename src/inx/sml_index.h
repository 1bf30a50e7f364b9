#pragma once

// The SML family operations over files, the writing of a part from a list of
// entries, and the silent loader and saver of the component merge.

#include <cstdint>

#include "common/owned_array.h"
#include "inx/inx_frame.h"
#include "inx/sml_format.h"

namespace vorq {

// A reader's result: the whole file in one allocation, in plain form, with
// entries whose dataOffset is the distance from the entry to its data.
// Releasing the buffer releases everything the other members refer to.
struct SMLInxData {
  OwnedArray<uint8_t> buffer;
  uint32_t count = 0;
  SmlEntryTable entries;       // from the first entry, inside buffer
  uint8_t* data = nullptr;     // the data area, inside buffer
  uint32_t dataSize = 0;       // T
  SMLInxData* next = nullptr;  // link when kept in a list
};
void SMLInxDataRelease(SMLInxData* data);

bool SMLGetInxData(const wchar_t* path, int32_t role, SMLInxData* out, unsigned* status);
bool SMLIsClientInxValid(const wchar_t* path, int32_t role, uint32_t writtenChecksum, bool* valid,
                         unsigned* status);
bool SMLCreateZeroClientInx(const wchar_t* path, unsigned* status);
// The blocks are in stored form and the header's checksum set. A null
// entry table is allowed only with n = 0, a null data area only with T = 0.
bool SMLWriteClientInx(const wchar_t* path, const SmlHeader* header, const uint8_t* countBlock,
                       const uint8_t* entryTable, uint32_t count, const uint8_t* data,
                       uint32_t dataSize, unsigned* status);
// Builds the stored file from in-memory entries (each finding its data
// through its self-relative dataOffset) and writes it with its proofs.
bool SMLWriteEntries(const wchar_t* path, const SmlEntryRef* entries, uint32_t count,
                     unsigned* status);
// Writes a file of entries encoded by SmlEncodeEntries, with its proofs.
bool SMLWriteEncoded(const wchar_t* path, const SmlEncoded& encoded, unsigned* status);

// The reader without messages, reports or failure codes: the status is 0.
bool SMLLoadInx(const wchar_t* path, SMLInxData* out, unsigned* status);
// SMLWriteEntries with a plain write: no flush, proof or fingerprint, and
// no status.
bool SMLSaveEntries(const wchar_t* path, const SmlEntryRef* entries, uint32_t count,
                    unsigned* status);

}  // namespace vorq
