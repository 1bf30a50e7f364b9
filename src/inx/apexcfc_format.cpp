#include "inx/apexcfc_format.h"

#include "common/crc.h"

namespace vorq {

const InxFamily kApexcfcFamily = {
    .magic = "APEX",
    .owner = kOwnerLimited,
    .headerLength = sizeof(InxHeader),
    .countBlockLength = 4,
    .recordSize = sizeof(ApexcfcRecord),
    .exempt = {offsetof(ApexcfcRecord, crc), sizeof(LeU16)},
    .blockRecords = kApexcfcBlockRecords,
    .validatorName = L"ApexcfcIsInxValid",
    .sites = {.readerSize = 161,
              .readerChecksum = 160,
              .validatorWritten = 164,
              .validatorSize = 170,
              .validatorSizeAfter = 0,
              .validatorChecksum = 167},
    .validatorChecksumStatus = 0,
};

uint16_t ApexcfcStoredCrc(const ApexcfcRecord& stored) {
  ApexcfcRecord copy = stored;
  copy.crc.set(0);
  uint16_t crc = 0;
  Crc16Compute(Crc16(), &copy, sizeof copy, &crc);
  return crc;
}

namespace {

// The CRC of a record is linear in its bytes: the CRC of a record of zeros,
// exclusive-or the part each byte adds from where it stands. A table per
// place gives that part, so a record's CRC is a look-up per byte, none of
// them waiting on the one before.
struct RecordCrcTable {
  RecordCrcTable() {
    const Crc16Table& table = Crc16();
    constexpr size_t kLast = sizeof(ApexcfcRecord) - 1;
    for (unsigned x = 0; x < 256; ++x) at[kLast][x] = table.entry[x];
    for (size_t k = kLast; k-- > 0;)
      for (unsigned x = 0; x < 256; ++x) at[k][x] = Crc16Step(table, at[k + 1][x], 0);
    const uint8_t zeros[sizeof(ApexcfcRecord)] = {};
    Crc16Compute(table, zeros, sizeof zeros, &zero);
  }
  uint16_t Of(const uint8_t* stored) const {
    uint16_t r = zero;
#pragma GCC unroll 39
    for (size_t k = 0; k < sizeof(ApexcfcRecord); ++k) r ^= at[k][stored[k]];
    return r;
  }
  uint16_t zero = 0;
  uint16_t at[sizeof(ApexcfcRecord)][256];
};

}  // namespace

uint32_t ApexcfcEncodeRecords(ApexcfcRecord* records, size_t count, ApexcfcCrcMode mode) {
  // The crc bytes are exempt: the encoding leaves them as they are and sums
  // them as 0, so carry mode keeps what each record brought.
  if (mode == ApexcfcCrcMode::kCompute)
    for (size_t i = 0; i < count; ++i) records[i].crc.set(0);
  uint32_t sum = InxEncodeRecords(reinterpret_cast<uint8_t*>(records), count, sizeof(ApexcfcRecord),
                                  kApexcfcFamily.exempt);
  if (mode == ApexcfcCrcMode::kCompute) {
    static const RecordCrcTable table;
    for (size_t i = 0; i < count; ++i)  // crc bytes still 0
      records[i].crc.set(table.Of(reinterpret_cast<const uint8_t*>(&records[i])));
  }
  return sum;
}

}  // namespace vorq
