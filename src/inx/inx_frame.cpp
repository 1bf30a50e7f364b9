/*
 * Builds and checks the header of a framed record file, and walks such a file from header to count
 * block to records. The frame reader's stage enforces that order: each part is accepted only in
 * its turn, and a length that disagrees with the count ends the walk. Blocks of records add to one
 * running sum, which the final step compares with the header's checksum. The whole-buffer decoder
 * drives the same reader, so both paths apply the same rules.
 */
#include "inx/inx_frame.h"

#include <cstdlib>
#include <cstring>

namespace vorq {

InxHeader InxMakeHeader(const InxFamily& family, uint32_t checksum) {
  InxHeader h;
  // Clears the owner field's tail too, so equal inputs give identical header bytes and the owner
  // text is always terminated.
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.magic, family.magic, kInxMagicLength);
  h.versionMajor = 1;
  h.versionMinor = 1;
  if (family.owner) {
    size_t n = std::strlen(family.owner);
    if (n >= kInxOwnerField) n = kInxOwnerField - 1;  // a bounded copy, always terminated
    std::memcpy(h.owner, family.owner, n);
  }
  h.checksum.set(checksum);
  return h;
}

InxHeaderFault InxCheckHeader(const InxHeader& header, const InxFamily& family,
                              uint32_t computedChecksum) {
  if (std::memcmp(header.magic, family.magic, kInxMagicLength) != 0) return InxHeaderFault::kMagic;
  if (header.versionMajor != 1 || header.versionMinor != 1) return InxHeaderFault::kVersion;
  if (family.owner) {
    size_t n = std::strlen(family.owner);
    // The text must be the owner followed by its terminator inside the field.
    if (n >= kInxOwnerField || std::memcmp(header.owner, family.owner, n) != 0 ||
        header.owner[n] != 0)
      return InxHeaderFault::kOwner;
  }
  if (header.checksum.get() != computedChecksum) return InxHeaderFault::kChecksum;
  return InxHeaderFault::kNone;
}

bool InxHeaderMatches(const InxHeader& header, const InxFamily& family, uint32_t computedChecksum) {
  return InxCheckHeader(header, family, computedChecksum) == InxHeaderFault::kNone;
}

uint64_t InxExpectedFileLength(const InxFamily& family, uint32_t count) {
  // Widened before multiplying, so a huge count read from a damaged file cannot wrap round to a
  // plausible length.
  return uint64_t{family.headerLength} + family.countBlockLength +
         uint64_t{count} * family.recordSize;
}

uint32_t InxImpliedRecordCount(const InxFamily& family, uint64_t fileLength) {
  uint64_t frame = uint64_t{family.headerLength} + family.countBlockLength;
  if (fileLength < frame || family.recordSize == 0) return 0;
  // Rounds down: with a 64-byte frame and 20-byte records, a length of 270 gives 206 / 20 = 10.
  return static_cast<uint32_t>((fileLength - frame) / family.recordSize);
}

bool InxFrameReader::TakeHeader(ByteView bytes) {
  // A family header may be longer than InxHeader; the bytes beyond it are accepted but not kept.
  if (stage_ != Stage::kHeader || family_.headerLength < sizeof(InxHeader) ||
      bytes.size() != family_.headerLength)
    return false;
  std::memcpy(&header_, bytes.data(), sizeof header_);
  stage_ = Stage::kCountBlock;
  return true;
}

bool InxFrameReader::TakeCountBlock(ByteView bytes, uint64_t fileLength, InxCheck* check) {
  *check = InxCheck{};
  if (stage_ != Stage::kCountBlock || family_.countBlockLength < 4 ||
      family_.countBlockLength > sizeof countBlock_ || bytes.size() != family_.countBlockLength)
    return false;
  std::memcpy(countBlock_, bytes.data(), bytes.size());
  count_ = LoadLeU32(countBlock_);
  // A mismatch still returns true, because the block itself was taken; callers must look at
  // `check` as well.
  if (InxExpectedFileLength(family_, count_) != fileLength) {
    check->finding = InxFinding::kLengthMismatch;
    check->first = count_;
    check->second = InxImpliedRecordCount(family_, fileLength);
    stage_ = Stage::kRefused;
    return true;
  }
  stage_ = Stage::kRecords;
  return true;
}

bool InxFrameReader::Fits(size_t bytes) const {
  const size_t size = family_.recordSize;
  // Dividing the byte count avoids a product that could overflow. An empty block passes and
  // changes nothing.
  return stage_ == Stage::kRecords && size != 0 && bytes % size == 0 &&
         bytes / size <= recordsLeft();
}

bool InxFrameReader::TakeRecords(MutableByteView block) {
  if (!Fits(block.size())) return false;
  size_t records = block.size() / family_.recordSize;
  sum_ += InxDecodeRecords(block.data(), records, family_.recordSize, family_.exempt);
  received_ += static_cast<uint32_t>(records);
  return true;
}

bool InxFrameReader::TakeStored(ByteView block) {
  // Checked before summing, so a block of the wrong size is never read.
  if (!Fits(block.size())) return false;
  size_t records = block.size() / family_.recordSize;
  return TakeSummed(records,
                    InxSumRecords(block.data(), records, family_.recordSize, family_.exempt));
}

bool InxFrameReader::TakeSummed(size_t records, uint32_t storedSum) {
  if (!Fits(records * family_.recordSize)) return false;
  sum_ += storedSum;
  received_ += static_cast<uint32_t>(records);
  return true;
}

InxCheck InxFrameReader::Finish() const {
  InxCheck check;
  // With a count of 0 the file is done right after its count block, and the header must then carry
  // checksum 0.
  if (!done()) {
    check.finding = InxFinding::kTruncated;
  } else if (!InxHeaderMatches(header_, family_, sum_)) {
    check.finding = InxFinding::kHeaderMismatch;
    check.first = header_.checksum.get();
    check.second = sum_;
  }
  return check;
}

InxCheck InxDecodeFile(const InxFamily& family, MutableByteView file, InxFileView* out) {
  InxCheck check;
  *out = InxFileView{};
  InxFrameReader reader(family);
  ByteCursor cursor(file.view());
  ByteView header, countBlock;
  if (!cursor.ReadBytes(family.headerLength, &header) || !reader.TakeHeader(header) ||
      !cursor.ReadBytes(family.countBlockLength, &countBlock) ||
      !reader.TakeCountBlock(countBlock, file.size(), &check)) {
    check.finding = InxFinding::kTruncated;
    return check;
  }
  // Filled in before the finding is examined, so a caller sees header and count even on a length
  // mismatch, with `records` left empty.
  out->header = reader.header();
  out->countBlock = countBlock;
  out->count = reader.count();
  if (check.finding != InxFinding::kOk) return check;
  size_t offset = cursor.offset();
  out->records = MutableByteView(file.data() + offset, file.size() - offset);
  // Decoding precedes the header check, so after kHeaderMismatch the buffer has already been
  // changed.
  if (!reader.TakeRecords(out->records)) {
    check.finding = InxFinding::kTruncated;
    return check;
  }
  return reader.Finish();
}

uint32_t InxEncodeArea(const InxFamily& family, uint8_t* records, size_t count) {
  // Works in place, so the sum must go into the header before the area is written out.
  return InxEncodeRecords(records, count, family.recordSize, family.exempt);
}

}  // namespace vorq
