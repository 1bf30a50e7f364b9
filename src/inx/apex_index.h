#pragma once

// The Apex family operations over files: the server index reader, the
// client index reader, validator, zero-index creator and writers, the silent
// client loader and saver of the component merge, and the meta index reader.

#include <cstdint>

#include "inx/apex_format.h"
#include "inx/inx_frame.h"

namespace vorq {

bool ApexGetServerInxData(const wchar_t* path, int32_t role, InxData<ApexRecord>* out,
                          unsigned* status);

// The records of a client index expanded into ApexRecords, in file order;
// the caller owns the std::malloc'd array (null when the count is 0).
bool ApexGetClientInxData(const wchar_t* path, int32_t role, ApexRecord** records, uint32_t* count,
                          unsigned* status);
bool ApexIsClientInxValid(const wchar_t* path, int32_t role, uint32_t writtenChecksum, bool* valid,
                          unsigned* status);
bool ApexCreateZeroClientInx(const wchar_t* path, unsigned* status);
// Writes the encoded parts (already scrambled, the checksum in the header)
// and proves the file twice. The group table is written when G > 0 and it is
// given, the columns when N > 0 and all three are given.
bool ApexWriteClientInx(const wchar_t* path, const InxHeader* header, const ApexClientBlock* block,
                        const ApexGroupEntry* groups, uint32_t groupCount, const uint8_t* column1,
                        const uint8_t* column2, const uint8_t* column3, uint32_t recordCount,
                        unsigned* status);
// Records in ascending (key, id) order, encoded and written as above.
bool ApexWriteClientRecords(const wchar_t* path, const ApexRecord* records, uint32_t count,
                            unsigned* status);
// Writes an image made by ApexEncodeClientInx as above.
bool ApexWriteClientImage(const wchar_t* path, const ApexClientImage& image, unsigned* status);

// The reader and the writer of the component merge: no message, no report,
// no flush, no proof, no fingerprint.
bool ApexLoadClientInx(const wchar_t* path, ApexRecord** records, uint32_t* count,
                       unsigned* status);
bool ApexSaveClientRecords(const wchar_t* path, const ApexRecord* records, uint32_t count,
                           unsigned* status);

// The first run of `familySet`'s records in folder\name; the caller owns the
// std::malloc'd array (null when the count is 0).
bool ApexGetMetaInxData(const wchar_t* folder, const wchar_t* name, int32_t role, uint8_t familySet,
                        uint32_t* count, ApexMetaRecord** records, unsigned* status);

}  // namespace vorq
