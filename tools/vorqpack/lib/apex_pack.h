#pragma once

// Writers of the Apex server, client and meta indexes and of the Apxx
// exclusion files. Pure byte builders; the caller writes the file. The
// client form is built here on its own, byte by byte, so that it checks the
// library's encoder rather than repeating it.

#include <cstdint>
#include <vector>

#include "inx/apex_format.h"
#include "inx/apxx_format.h"
#include "pack_bytes.h"

namespace vorq::pack {

// A record with data fields derived from `seed`.
ApexRecord MakeApexRecord(uint32_t key, uint32_t id, uint8_t seed = 0);
ApexMetaRecord MakeApexMeta(uint8_t familySet, uint16_t firstRangeKey, uint16_t lastRangeKey,
                            uint16_t partNumber, uint32_t metaValue = 0);

Bytes BuildApexServerFile(const std::vector<ApexRecord>& records);
// The records grouped in the given order (a group per run of one range key).
Bytes BuildApexClientFile(const std::vector<ApexRecord>& records);
Bytes BuildApexMetaFile(const std::vector<ApexMetaRecord>& records);
Bytes BuildApxxFile(const std::vector<ApxxItem>& items);

}  // namespace vorq::pack
