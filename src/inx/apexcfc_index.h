#pragma once

// The Apexcfc family operations over files, and the silent loader and saver
// of the component merge.

#include <cstdint>

#include "inx/apexcfc_format.h"
#include "inx/inx_frame.h"

namespace vorq {

bool ApexcfcGetInxData(const wchar_t* path, int32_t role, InxData<ApexcfcRecord>* out,
                       unsigned* status);
bool ApexcfcIsInxValid(const wchar_t* path, int32_t role, uint32_t writtenChecksum, bool* valid,
                       unsigned* status);
bool ApexcfcCreateZeroInx(const wchar_t* path, unsigned* status);
// The records are already in stored form and the header's checksum set;
// without records only the header and the count are written.
bool ApexcfcWriteInx(const wchar_t* path, const InxHeader* header, uint32_t count,
                     const ApexcfcRecord* records, unsigned* status);

// Plain records, std::malloc'd and owned by the caller (null when n is 0).
bool ApexcfcLoadInx(const wchar_t* path, ApexcfcRecord** records, uint32_t* count,
                    unsigned* status);
bool ApexcfcSaveInx(const wchar_t* path, const InxHeader* header, uint32_t count,
                    const ApexcfcRecord* records, unsigned* status);

}  // namespace vorq
