#pragma once

// Writers of Apexcfc indexes (incremental files and installed parts) for
// fixtures. Pure byte builders; the caller writes the file.

#include <cstdint>
#include <vector>

#include "inx/apexcfc_format.h"
#include "pack_bytes.h"

namespace vorq::pack {

// A plain record with the given key and id and a payload derived from
// `seed`; its crc is 0.
ApexcfcRecord MakeApexcfcRecord(uint32_t key, uint32_t id, uint8_t seed = 0);
// An Apexcfc index of the records in the given order; every stored record
// gets the CRC of its stored form, as a merge places it.
Bytes BuildApexcfcFile(std::vector<ApexcfcRecord> plain);

}  // namespace vorq::pack
