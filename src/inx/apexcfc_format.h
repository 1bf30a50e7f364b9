#pragma once

// The Apexcfc index: fixed 39-byte records, kept as part files ("cfc%05d.inx",
// "efc%05d.inx") and downloaded as incremental files in the same format.
// Each stored record carries a CRC-16 of its own stored bytes, which is
// stored plain and left out of the byte sum.

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"
#include "inx/inx_frame.h"

namespace vorq {

#pragma pack(push, 1)
struct ApexcfcRecord {
  LeU32 key;  // upper 16 bits: the range key that selects the part file
  uint8_t payload1[16];
  LeU32 id;  // identity of the record; second sort key of a part
  uint8_t payload2[5];
  LeU16 crc;  // CRC-16/CCITT-FALSE of the stored record with these bytes as 0
  uint8_t payload3[8];
};
#pragma pack(pop)
static_assert(sizeof(ApexcfcRecord) == 39);
static_assert(offsetof(ApexcfcRecord, id) == 20);
static_assert(offsetof(ApexcfcRecord, crc) == 29);

constexpr uint32_t kApexcfcBlockRecords = 4096;          // reader, validator, writer
constexpr uint32_t kApexcfcLoadBlockRecords = 1024;      // component merge loader and saver
constexpr size_t kApexcfcFrame = sizeof(InxHeader) + 4;  // 64

extern const InxFamily kApexcfcFamily;

enum class ApexcfcCrcMode {
  kCompute,  // a record newly placed in a part gets the CRC of its stored form
  kCarry,    // a record keeps the CRC it came with
};

// Turns plain records into their stored form in place, in the order they will
// be written, and returns their checksum (the same in both modes).
uint32_t ApexcfcEncodeRecords(ApexcfcRecord* records, size_t count, ApexcfcCrcMode mode);

// The CRC-16 of one stored record, its crc bytes taken as 0.
uint16_t ApexcfcStoredCrc(const ApexcfcRecord& stored);

}  // namespace vorq
