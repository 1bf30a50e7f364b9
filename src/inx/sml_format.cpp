/*
 * Converts an SML index between its stored form and in-memory entries, checking it on the way. One
 * running checksum passes through the count block, the entry table and the data area, in that
 * order. SmlDecodeFile handles a whole file in place and rewrites its data offsets;
 * SmlStreamReader takes the same parts one call at a time, with stage_ refusing any other order;
 * SmlEncodeEntries builds the parts for writing. Reading compares the sum with the header last,
 * because the chain covers all three blocks.
 */
#include "inx/sml_format.h"

#include <cstdlib>
#include <cstring>

namespace vorq {

const InxFamily kSmlFamily = {
    .magic = "QLJC",
    .owner = kOwnerPrivate,
    .headerLength = sizeof(SmlHeader),
    .countBlockLength = 4,
    .recordSize = sizeof(SMLEntry),
    .exempt = {},
    .blockRecords = 0,
    .validatorName = L"SMLIsClientInxValid",
    .sites = {.readerSize = 179,
              .readerChecksum = 178,
              .validatorWritten = 182,
              .validatorSize = 179,
              .validatorSizeAfter = 189,
              .validatorChecksum = 178},
    .validatorChecksumStatus = 1012,
};

namespace {

// Leaving 0 and the mask alone makes this its own inverse: b ^ mask is 0 only for the mask and the
// mask only for 0, so no other byte lands on an exempt value. 0x01 becomes 0xA4, and 0xA4 becomes
// 0x01 again.
inline uint8_t MaskByte(uint8_t b) {
  return b == 0 || b == kSmlMask ? b : static_cast<uint8_t>(b ^ kSmlMask);
}

// Eight bytes at a time, each a lane of a 64-bit word: 0x80 in the lanes
// whose byte is 0, without a carry from one lane into the next.
inline uint64_t ZeroLanes(uint64_t x) {
  // The sum is at most 0xFE, so it stays in its lane, and its top bit is set when any of the low
  // seven bits is. A lane of 0x00 gives 0x7F, inverted 0x80; a lane of 0x01 gives 0xFF, inverted
  // 0.
  constexpr uint64_t k7F = 0x7F7F7F7F7F7F7F7Full;
  return ~(((x & k7F) + k7F) | x | k7F);
}

// MaskByte on every lane, with the bytes of each 4-byte group reversed.
inline uint64_t ScrambleWord(uint64_t x) {
  constexpr uint64_t kMask = 0x0101010101010101ull * kSmlMask;
  const uint64_t kept = (ZeroLanes(x) | ZeroLanes(x ^ kMask)) >> 7;  // 0x01: left as it is
  // Multiplying by 0xFF widens each 0x01 flag to a full 0xFF lane, which removes the mask from the
  // lanes that must stay as they are.
  const uint64_t masked = x ^ (kMask & ~(kept * 0xFF));
  const uint64_t reversed = __builtin_bswap64(masked);  // b7 .. b0
  return reversed >> 32 | reversed << 32;               // b3 .. b0, b7 .. b4
}

}  // namespace

// A length of 14 takes one 8-byte word, one 4-byte group and two trailing bytes, which are masked
// but not moved because they form no full group.
void SmlScramble(uint8_t* block, size_t length) {
  size_t whole = length / 4 * 4;
  size_t words = whole / 8 * 8;
  for (size_t i = 0; i < words; i += 8) {
    uint64_t x;
    std::memcpy(&x, block + i, 8);
    x = ScrambleWord(x);
    std::memcpy(block + i, &x, 8);
  }
  for (size_t i = words; i < whole; i += 4) {
    uint8_t a = block[i], b = block[i + 1];
    block[i] = MaskByte(block[i + 3]);
    block[i + 1] = MaskByte(block[i + 2]);
    block[i + 2] = MaskByte(b);
    block[i + 3] = MaskByte(a);
  }
  for (size_t i = whole; i < length; ++i) block[i] = MaskByte(block[i]);
}

uint32_t SmlChecksum(uint32_t s, const uint8_t* stored, size_t length) {
  for (size_t i = 0; i < length; ++i) s = (s ^ kSmlChecksumKey) + stored[i];
  return s;
}

namespace {

// The chained checksum over the eight bytes of a word, in memory order.
inline uint32_t ChecksumWord(uint32_t s, uint64_t x) {
#pragma GCC unroll 8
  // The low byte comes first in memory on a little-endian machine; the result must match
  // SmlChecksum over the same bytes.
  for (unsigned k = 0; k < 8; ++k) s = (s ^ kSmlChecksumKey) + static_cast<uint8_t>(x >> (8 * k));
  return s;
}

}  // namespace

// The checksum is a chain that waits two cycles on every byte; scrambling
// the words in the same pass keeps the processor busy in that wait instead
// of going over the block twice.
uint32_t SmlScrambleSum(uint32_t s, uint8_t* block, size_t length) {
  const size_t words = length / 8 * 8;
  for (size_t i = 0; i < words; i += 8) {
    uint64_t x;
    std::memcpy(&x, block + i, 8);
    x = ScrambleWord(x);
    std::memcpy(block + i, &x, 8);
    s = ChecksumWord(s, x);
  }
  // The tail starts at a multiple of 8, so its four-byte groups fall where a single SmlScramble
  // over the whole block would put them.
  SmlScramble(block + words, length - words);
  return SmlChecksum(s, block + words, length - words);
}

uint32_t SmlUnscrambleSum(uint32_t s, uint8_t* block, size_t length) {
  const size_t words = length / 8 * 8;
  for (size_t i = 0; i < words; i += 8) {
    uint64_t x;
    std::memcpy(&x, block + i, 8);
    // The sum covers stored bytes, so it has to be taken before the word is unscrambled.
    s = ChecksumWord(s, x);
    x = ScrambleWord(x);
    std::memcpy(block + i, &x, 8);
  }
  s = SmlChecksum(s, block + words, length - words);
  SmlScramble(block + words, length - words);
  return s;
}

SmlCheck SmlDecodeFile(MutableByteView file, SmlFileView* out) {
  SmlCheck check;
  *out = SmlFileView{};
  const uint64_t length = file.size();
  if (length < kSmlFrame) {
    check.finding = SmlFinding::kTooShort;
    return check;
  }
  uint8_t* base = file.data();
  std::memcpy(&out->header, base, sizeof(SmlHeader));
  uint32_t sum = SmlUnscrambleSum(0, base + kSmlCountOffset, 4);
  const uint32_t n = LoadLeU32(base + kSmlCountOffset);
  const uint64_t dataStart = SmlEntryOffset(n);
  if (length < dataStart) {
    check.finding = SmlFinding::kTooShort;
    return check;
  }
  uint8_t* const table = base + kSmlFrame;
  const size_t tableLength = static_cast<size_t>(dataStart - kSmlFrame);
  sum = SmlUnscrambleSum(sum, table, tableLength);
  uint64_t total = 0;
  {
    ByteCursor entries(ByteView(table, tableLength));
    SMLEntry e{};
    while (entries.ReadRecord(&e)) total += e.dataSize.get();
  }
  // The file must end exactly with its data: two entries of 10 and 5 bytes put dataStart at 120,
  // so only a length of 135 passes.
  if (length != dataStart + total) {
    check.finding = SmlFinding::kLengthMismatch;
    check.first = static_cast<uint32_t>(length);
    check.second = static_cast<uint32_t>(total);
    return check;
  }
  // Each block inside the data area, checked on the stored absolute offsets
  // before they become self-relative. An empty block is never read, so its
  // offset is taken as it comes.
  ByteCursor entries(ByteView(table, tableLength));
  for (uint32_t i = 0; i < n; ++i) {
    SMLEntry e{};
    static_cast<void>(entries.ReadRecord(&e));  // the table holds n entries
    uint64_t at = e.dataOffset.get(), size = e.dataSize.get();
    // Testing at > length first keeps length - at from wrapping.
    if (size != 0 && (at < dataStart || at > length || size > length - at)) {
      check.finding = SmlFinding::kLengthMismatch;
      check.first = static_cast<uint32_t>(length);
      check.second = static_cast<uint32_t>(total);
      return check;
    }
    // Entry 1 starts at 94, so a stored offset of 130 becomes 36. The table has already been
    // summed, so this rewrite does not disturb the checksum.
    StoreLeU32(table + sizeof(SMLEntry) * i + offsetof(SMLEntry, dataOffset),
               static_cast<uint32_t>(at - SmlEntryOffset(i)));
  }
  sum = SmlUnscrambleSum(sum, base + dataStart, static_cast<size_t>(total));
  out->count = n;
  out->entries = SmlEntryTable(table, n);
  out->data = base + dataStart;
  out->dataSize = static_cast<uint32_t>(total);
  // The view is complete by now, so a header mismatch still leaves it filled; callers must go by
  // the finding, not by the view.
  if (!InxHeaderMatches(out->header.inx, kSmlFamily, sum)) {
    check.finding = SmlFinding::kHeaderMismatch;
    check.first = out->header.inx.checksum.get();
    check.second = sum;
  }
  return check;
}

SmlStreamReader::Finding SmlStreamReader::TakeHeader(ByteView header) {
  if (stage_ != Stage::kHeader || header.size() != sizeof header_) return Finding::kMisfed;
  std::memcpy(&header_, header.data(), sizeof header_);
  stage_ = Stage::kCountBlock;
  return Finding::kOk;
}

SmlStreamReader::Finding SmlStreamReader::TakeCountBlock(ByteView countBlock, uint64_t fileLength) {
  if (stage_ != Stage::kCountBlock || countBlock.size() != 4) return Finding::kMisfed;
  uint8_t block[4];
  std::memcpy(block, countBlock.data(), sizeof block);
  sum_ = SmlUnscrambleSum(0, block, sizeof block);
  count_ = LoadLeU32(block);
  length_ = fileLength;
  if (SmlEntryOffset(count_) > fileLength) {
    stage_ = Stage::kRefused;
    return Finding::kTruncated;
  }
  stage_ = Stage::kTable;
  return Finding::kOk;
}

SmlStreamReader::Finding SmlStreamReader::TakeTable(MutableByteView table) {
  if (stage_ != Stage::kTable || table.size() != tableLength()) return Finding::kMisfed;
  if (count_ != 0) sum_ = SmlUnscrambleSum(sum_, table.data(), table.size());
  ByteCursor entries(table.view());
  for (uint32_t i = 0; i < count_; ++i) {
    SMLEntry entry{};
    if (!entries.ReadRecord(&entry)) return Finding::kMisfed;
    total_ += entry.dataSize.get();
  }
  // One entry of 10 bytes needs 68 + 26 + 10 = 104: a length of 100 is refused here, while 110
  // passes and is caught as a mismatch by TakeData.
  if (readLength() > length_) {
    stage_ = Stage::kRefused;
    return Finding::kTruncated;
  }
  stage_ = Stage::kData;
  return Finding::kOk;
}

SmlStreamReader::Finding SmlStreamReader::TakeData(MutableByteView data) {
  if (stage_ != Stage::kData || data.size() != total_) return Finding::kMisfed;
  // The validator keeps nothing of the data: summing it is all it needs.
  if (total_ != 0) sum_ = SmlChecksum(sum_, data.data(), data.size());
  if (length_ != readLength()) {
    stage_ = Stage::kRefused;
    return Finding::kLengthMismatch;
  }
  stage_ = Stage::kDone;
  return Finding::kOk;
}

SmlStreamReader::Finding SmlStreamReader::Finish() const {
  // Demanding kDone ensures that sum_ has run over all three blocks.
  if (stage_ != Stage::kDone) return Finding::kMisfed;
  return InxHeaderMatches(header_.inx, kSmlFamily, sum_) ? Finding::kOk : Finding::kHeaderMismatch;
}

bool SmlEncodeEntries(const SmlEntryRef* entries, uint32_t count, SmlEncoded* out) {
  // The arrays of an earlier encoding are kept for this one where they are
  // large enough.
  out->count = 0;
  // Cleared before the first check, so that a refused call does not leave the counts of an earlier
  // encoding.
  out->dataSize = 0;
  std::memset(&out->header, 0, sizeof out->header);
  std::memset(out->countBlock, 0, sizeof out->countBlock);
  if (count != 0 && !entries) return false;
  const uint64_t dataStart = SmlEntryOffset(count);
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += entries[i].dataSize();
  // Bounds the whole file, so each offset stored below and the total fit 32 bits without loss.
  if (dataStart + total > UINT32_MAX) return false;
  if (count != 0) {
    if (!out->table.Reserve(size_t{count} * sizeof(SMLEntry)) ||
        !out->data.Reserve(static_cast<size_t>(total))) {
      out->table.reset();
      out->data.reset();
      return false;
    }
  }
  out->count = count;
  out->dataSize = static_cast<uint32_t>(total);
  uint64_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const SmlEntryRef e = entries[i];
    uint8_t* copy = out->table.data() + size_t{i} * sizeof(SMLEntry);
    std::memcpy(copy, e.bytes(), sizeof(SMLEntry));
    // Replaces the self-relative offset with an absolute one. Sizes 10, 0 and 5 put dataStart at
    // 146 and give offsets 146, 156 and 156: an empty entry gets the place where the next block
    // begins.
    StoreLeU32(copy + offsetof(SMLEntry, dataOffset), static_cast<uint32_t>(dataStart + at));
    uint32_t size = e.dataSize();
    if (size) std::memcpy(out->data.data() + at, e.data(), size);
    at += size;
  }
  StoreLeU32(out->countBlock, count);
  uint32_t sum = SmlScrambleSum(0, out->countBlock, 4);
  if (count != 0) {
    sum = SmlScrambleSum(sum, out->table.data(), size_t{count} * sizeof(SMLEntry));
    sum = SmlScrambleSum(sum, out->data.data(), out->dataSize);
  }
  out->header.inx = InxMakeHeader(kSmlFamily, sum);
  return true;
}

}  // namespace vorq
