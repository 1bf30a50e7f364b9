#pragma once

// The SML index: variable-length entries, each a 26-byte descriptor that
// points to a data block of its own length. The header is followed by four
// reserved bytes; the count block, the entry table and the data area are
// scrambled each as a block of its own (four-byte groups reversed, then
// every byte other than 0 and the mask exclusive-or the mask), and guarded
// by a chained checksum instead of the byte sum.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_view.h"
#include "common/owned_array.h"
#include "inx/inx_frame.h"

namespace vorq {

constexpr uint8_t kSmlMask = 0xA5;
constexpr uint32_t kSmlChecksumKey = 0x01010101u * kSmlMask;  // the mask in all four bytes

#pragma pack(push, 1)
struct SmlHeader {
  InxHeader inx;
  LeU32 reserved;  // zero when written, not examined when read
};
struct SMLEntry {
  LeU32 id;  // identity; second sort key
  // In a file the absolute offset of the data block; in memory the distance
  // from the entry's own first byte to it.
  LeU32 dataOffset;
  LeU32 dataSize;
  uint8_t opaque1[2];
  LeU32 key;  // upper 16 bits: the range key that selects the part file
  uint8_t opaque2[8];
};
#pragma pack(pop)
static_assert(sizeof(SmlHeader) == 64);
static_assert(sizeof(SMLEntry) == 26);
static_assert(offsetof(SMLEntry, key) == 14);

// An entry held in memory, named by the address of its first byte. Its
// fields are copied out of the bytes, and its dataOffset counts from that
// first byte to its data block, wherever the entry lies.
class SmlEntryRef {
 public:
  SmlEntryRef() = default;
  explicit SmlEntryRef(const uint8_t* first) : first_(first) {}

  const uint8_t* bytes() const { return first_; }
  SMLEntry entry() const {
    SMLEntry e{};
    std::memcpy(&e, first_, sizeof e);
    return e;
  }
  uint32_t id() const { return LoadLeU32(first_ + offsetof(SMLEntry, id)); }
  uint32_t key() const { return LoadLeU32(first_ + offsetof(SMLEntry, key)); }
  uint32_t dataSize() const { return LoadLeU32(first_ + offsetof(SMLEntry, dataSize)); }
  // The data block; only an entry whose dataSize is not 0 has one.
  const uint8_t* data() const {
    return first_ + LoadLeU32(first_ + offsetof(SMLEntry, dataOffset));
  }

 private:
  const uint8_t* first_ = nullptr;
};

// A table of entries held in memory, 26 bytes each from `first`, each with
// its self-relative offset.
class SmlEntryTable {
 public:
  SmlEntryTable() = default;
  SmlEntryTable(const uint8_t* first, uint32_t count) : first_(first), count_(count) {}

  uint32_t size() const { return count_; }
  const uint8_t* bytes() const { return first_; }
  SmlEntryRef operator[](size_t i) const { return SmlEntryRef(first_ + sizeof(SMLEntry) * i); }
  SMLEntry At(size_t i) const { return (*this)[i].entry(); }
  const uint8_t* Data(size_t i) const { return (*this)[i].data(); }

 private:
  const uint8_t* first_ = nullptr;
  uint32_t count_ = 0;
};

constexpr size_t kSmlCountOffset = sizeof(SmlHeader);  // 64
constexpr size_t kSmlFrame = kSmlCountOffset + 4;      // 68: the zero index

// Header, owner text, validator name and site codes of the family; its
// records follow the layout and checksum of this unit, not the shared frame.
extern const InxFamily kSmlFamily;

// Scrambles or unscrambles one block in place: the transform is its own
// inverse.
void SmlScramble(uint8_t* block, size_t length);
// The chained checksum carried over `stored` bytes: s = (s ^ K) + b.
uint32_t SmlChecksum(uint32_t s, const uint8_t* stored, size_t length);
// Scramble and sum the stored result; sum the stored bytes and unscramble.
uint32_t SmlScrambleSum(uint32_t s, uint8_t* block, size_t length);
uint32_t SmlUnscrambleSum(uint32_t s, uint8_t* block, size_t length);

// Offset of entry i in a file, and where its data area starts.
constexpr uint64_t SmlEntryOffset(uint64_t i) {
  return kSmlFrame + uint64_t{sizeof(SMLEntry)} * i;
}

// What a decoder found wrong.
enum class SmlFinding {
  kOk,
  kTooShort,        // below 68 bytes, or too short for the entry table: no message
  kLengthMismatch,  // first = file length, second = T
  kHeaderMismatch,  // first = header checksum, second = computed checksum
};
struct SmlCheck {
  SmlFinding finding = SmlFinding::kOk;
  uint32_t first = 0;
  uint32_t second = 0;
};

// A whole file decoded in place: entries with self-relative data offsets,
// the data area plain.
struct SmlFileView {
  SmlHeader header;
  uint32_t count = 0;
  SmlEntryTable entries;
  uint8_t* data = nullptr;
  uint32_t dataSize = 0;  // T
};
// Every data block must lie inside the data area: a damaged offset never
// lets an entry reach outside the buffer (reported as a length finding).
SmlCheck SmlDecodeFile(MutableByteView file, SmlFileView* out);

// Reads an SML index as its bytes arrive, the way its validator looks at it:
// the caller moves the bytes, the reader checks them.
//   TakeHeader      the 64-byte header (the validator compares its written
//                   checksum right after it)
//   TakeCountBlock  the count block and the file's length; an entry table the
//                   length cannot hold is kTruncated, as its read would be,
//                   before anything is allocated for it
//   TakeTable       tableLength() bytes, summed and unscrambled in place; data
//                   blocks the length cannot hold are kTruncated likewise
//   TakeData        dataLength() bytes, summed (and left as stored); then
//                   the length must be exactly what was read
//   Finish          magic, version, owner and the chained checksum
// Where the data blocks lie is not examined: only the whole-file decode
// above, which hands the entries on, needs them.
class SmlStreamReader {
 public:
  enum class Finding { kOk, kMisfed, kTruncated, kLengthMismatch, kHeaderMismatch };
  Finding TakeHeader(ByteView header);
  const SmlHeader& header() const { return header_; }
  Finding TakeCountBlock(ByteView countBlock, uint64_t fileLength);
  uint32_t count() const { return count_; }
  uint64_t tableLength() const { return uint64_t{sizeof(SMLEntry)} * count_; }
  Finding TakeTable(MutableByteView table);
  uint64_t dataLength() const { return total_; }
  Finding TakeData(MutableByteView data);
  // The bytes the frame, table and data take: what the length message shows.
  uint64_t readLength() const { return SmlEntryOffset(count_) + total_; }
  uint32_t checksum() const { return sum_; }
  Finding Finish() const;

 private:
  enum class Stage { kHeader, kCountBlock, kTable, kData, kDone, kRefused };
  Stage stage_ = Stage::kHeader;
  SmlHeader header_{};
  uint64_t length_ = 0;
  uint32_t count_ = 0;
  uint64_t total_ = 0;
  uint32_t sum_ = 0;
};

// The stored parts of a file built from in-memory entries, each in its own
// array (empty when there is nothing to store).
struct SmlEncoded {
  SmlHeader header;
  uint8_t countBlock[4];
  OwnedArray<uint8_t> table;
  uint32_t count = 0;
  OwnedArray<uint8_t> data;
  uint32_t dataSize = 0;
};
// Lays the entries out in array order with their data back to back after
// the table, scrambles the three blocks and puts the checksum into the
// header. The table is written whenever there are entries, even when all
// their data is empty. The arrays `out` holds from an earlier encoding are
// used again where they are large enough. False when an allocation fails or
// the file would outgrow 32-bit offsets.
bool SmlEncodeEntries(const SmlEntryRef* entries, uint32_t count, SmlEncoded* out);

}  // namespace vorq
