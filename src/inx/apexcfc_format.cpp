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

uint32_t ApexcfcEncodeRecords(ApexcfcRecord* records, size_t count, ApexcfcCrcMode mode) {
  // The crc bytes are exempt: the encoding leaves them as they are and sums
  // them as 0, so carry mode keeps what each record brought.
  if (mode == ApexcfcCrcMode::kCompute)
    for (size_t i = 0; i < count; ++i) records[i].crc.set(0);
  uint32_t sum = InxEncodeRecords(reinterpret_cast<uint8_t*>(records), count, sizeof(ApexcfcRecord),
                                  kApexcfcFamily.exempt);
  if (mode == ApexcfcCrcMode::kCompute) {
    // Each record's CRC is a chain of table look-ups that waits on the one
    // before; four records' chains at once keep the processor busy.
    constexpr size_t kLanes = 4;
    const Crc16Table& table = Crc16();
    size_t i = 0;
    for (; count - i >= kLanes; i += kLanes) {
      uint16_t r[kLanes];
      const uint8_t* p[kLanes];
      for (size_t l = 0; l < kLanes; ++l) {
        r[l] = 0xFFFF;
        p[l] = reinterpret_cast<const uint8_t*>(&records[i + l]);  // crc bytes still 0
      }
      for (size_t k = 0; k < sizeof(ApexcfcRecord); ++k)
        for (size_t l = 0; l < kLanes; ++l) r[l] = Crc16Step(table, r[l], p[l][k]);
      for (size_t l = 0; l < kLanes; ++l) records[i + l].crc.set(r[l]);
    }
    for (; i < count; ++i) {
      uint16_t crc = 0;
      Crc16Compute(table, &records[i], sizeof(ApexcfcRecord), &crc);  // crc bytes still 0
      records[i].crc.set(crc);
    }
  }
  return sum;
}

}  // namespace vorq
