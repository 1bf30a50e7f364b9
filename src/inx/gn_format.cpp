/*
 * Describes the frame of the fixed 40-byte records, and decodes or encodes in place the areas of
 * variable records, each of which carries its own length. GenFrameReader judges such a file in two
 * steps, first the frame and then the area, while the caller reads the bytes and makes room for
 * them in between.
 */
#include "inx/gn_format.h"

#include <cstring>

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
    // The offset never passes the length, so this difference cannot wrap.
    if (length - offset < kGenMinRecord) return false;
    uint8_t* r = area + offset;
    // The length is needed before the record can be decoded, so its two bytes are unscrambled on
    // their own, low byte first: 0x29 and 0x00 give 41.
    size_t recordLength =
        static_cast<uint16_t>(InxUnscrambleByte(r[2]) | (InxUnscrambleByte(r[3]) << 8));
    // A length below the minimum would put the exempt bytes into the next
    // record and could not even hold the record's own key: refused.
    if (recordLength < kGenMinRecord || recordLength > length - offset) return false;
    starts[i] = r;
    sum += InxDecodeRecords(r, 1, recordLength, kGenExempt);
    // The mark is readable only now that the record has been decoded.
    if (r[0] != 'G' || r[1] != 'R') return false;
    offset += recordLength;
  }
  if (offset != length) return false;
  *checksum = sum;
  return true;
}

GenFrameReader::Finding GenFrameReader::TakeFrame(ByteView frame, uint64_t fileLength) {
  if (framed_ || frame.size() != kGenFrame || fileLength < kGenFrame) return Finding::kMisfed;
  std::memcpy(&header_, frame.data(), sizeof header_);
  const uint64_t area = fileLength - kGenFrame;
  // An area of 100 bytes holds at most 100 / 41 = 2 records, so a count of 3 is refused below.
  const uint32_t n = LoadLeU32(frame.data() + sizeof(InxHeader));
  // Every record takes at least 41 bytes: a count that the area cannot hold
  // is refused before anything is allocated for it.
  if ((n == 0) != (area == 0) || area > UINT32_MAX || area / kGenMinRecord < n)
    return Finding::kCorrupt;
  count_ = n;
  areaLength_ = static_cast<uint32_t>(area);
  framed_ = true;
  return Finding::kOk;
}

GenFrameReader::Finding GenFrameReader::TakeArea(MutableByteView area, uint8_t** starts) {
  if (!framed_ || area.size() != areaLength_) return Finding::kMisfed;
  // One frame admits one area: another call needs a new TakeFrame first, even when this one ends
  // in kCorrupt.
  framed_ = false;
  uint32_t sum = 0;
  if (count_ != 0 && !GenDecodeArea(area.data(), area.size(), count_, starts, &sum))
    return Finding::kCorrupt;
  // An empty index is checked here as well, with a sum of 0. The variable records share the magic
  // and owner of the fixed ones, hence kGnFamily.
  return InxHeaderMatches(header_, kGnFamily, sum) ? Finding::kOk : Finding::kCorrupt;
}

bool GenEncodeArea(uint8_t* area, size_t length, uint32_t count, uint32_t* checksum) {
  uint32_t sum = 0;
  size_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (length - offset < kGenMinRecord) return false;
    uint8_t* r = area + offset;
    // Taken while the record is still plain, since encoding scrambles the length bytes too; the
    // walk then goes on by this saved value.
    size_t recordLength = LoadLeU16(r + 2);
    if (recordLength < kGenMinRecord || recordLength > length - offset) return false;
    sum += InxEncodeRecords(r, 1, recordLength, kGenExempt);
    offset += recordLength;
  }
  *checksum = sum;
  // The sum is handed out even when the records end short of the area, so it counts only together
  // with a true result.
  return offset == length;
}

}  // namespace vorq
