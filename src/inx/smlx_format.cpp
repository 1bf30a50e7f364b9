/*
 * Describes the SMLx layout as constant data, from which the shared frame code reads such files.
 */
#include "inx/smlx_format.h"

namespace vorq {

// With no validator, its name is null and its site codes stay 0.
const InxFamily kSmlxFamily = {
    .magic = "SMLE",
    .owner = nullptr,
    .headerLength = sizeof(InxHeader),
    .countBlockLength = 4,
    .recordSize = sizeof(SmlxRecord),
    .exempt = {},
    .blockRecords = kSmlxBlockRecords,
    .validatorName = nullptr,
    .sites = {.readerSize = 173,
              .readerChecksum = 172,
              .validatorWritten = 0,
              .validatorSize = 0,
              .validatorSizeAfter = 0,
              .validatorChecksum = 0},
    .validatorChecksumStatus = 0,
};

}  // namespace vorq
