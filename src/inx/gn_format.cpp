#include "inx/gn_format.h"

namespace vorq {

const InxFamily kGnFamily = {
    .magic = "GNIX",
    .owner = kOwnerPrivate,
    .headerLength = sizeof(InxHeader),
    .countBlockLength = sizeof(GnCountBlock),
    .recordSize = sizeof(GnRecord),
    .exempt = {38, 2},
    .blockRecords = kGnBlockRecords,
    .validatorName = L"GnIsInxValid",
    .sites = {.readerSize = 117,
              .readerChecksum = 118,
              .validatorWritten = 119,
              .validatorSize = 125,
              .validatorSizeAfter = 0,
              .validatorChecksum = 120},
    .validatorChecksumStatus = 0,
};

bool GenDecodeArea(uint8_t* area, size_t length, uint32_t count, uint8_t** starts,
                   uint32_t* checksum) {
  uint32_t sum = 0;
  size_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (length - offset < kGenMinRecord) return false;
    uint8_t* r = area + offset;
    size_t recordLength =
        static_cast<uint16_t>(InxUnscrambleByte(r[2]) | (InxUnscrambleByte(r[3]) << 8));
    // A length below the minimum would put the exempt bytes into the next
    // record and could not even hold the record's own key: refused.
    if (recordLength < kGenMinRecord || recordLength > length - offset) return false;
    starts[i] = r;
    sum += InxDecodeRecords(r, 1, recordLength, kGenExempt);
    if (r[0] != 'G' || r[1] != 'R') return false;
    offset += recordLength;
  }
  if (offset != length) return false;
  *checksum = sum;
  return true;
}

bool GenEncodeArea(uint8_t* area, size_t length, uint32_t count, uint32_t* checksum) {
  uint32_t sum = 0;
  size_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (length - offset < kGenMinRecord) return false;
    uint8_t* r = area + offset;
    size_t recordLength = LoadLeU16(r + 2);
    if (recordLength < kGenMinRecord || recordLength > length - offset) return false;
    sum += InxEncodeRecords(r, 1, recordLength, kGenExempt);
    offset += recordLength;
  }
  *checksum = sum;
  return offset == length;
}

}  // namespace vorq
