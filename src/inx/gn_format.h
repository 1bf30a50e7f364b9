#pragma once

// The GNIX layouts: the Gn index of fixed 40-byte records (the installed
// "genmlwnm.inx" and the incremental "gn%04d%02d.inx" files) and the Gen
// index of variable records that begin with "GR" (component merges).

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"
#include "inx/inx_frame.h"

namespace vorq {

#pragma pack(push, 1)
struct GnCountBlock {
  LeU32 recordCount;
  LeU32 lowestKey;   // lowest non-zero key, 0 when there is none
  LeU32 highestKey;  // 0 when there are no records
  LeU32 reserved;
};
struct GnRecord {
  LeU32 key;
  uint8_t payload[34];
  LeU16 plainWord;  // stored plain and left out of the checksum
};
struct GenCountBlock {
  LeU32 recordCount;
  LeU32 unused1;
  LeU32 unused2;
};
struct GenRecordHead {
  char recordMark[2];  // "GR"
  LeU16 length;        // of the whole record, at least kGenMinRecord
  LeU32 key;
};
#pragma pack(pop)
static_assert(sizeof(GnCountBlock) == 16);
static_assert(sizeof(GnRecord) == 40);
static_assert(sizeof(GenCountBlock) == 12);
static_assert(sizeof(GenRecordHead) == 8);

constexpr uint32_t kGnBlockRecords = 4096;

// The key of a record in its stored form: each of its four bytes rotated
// back, as unscrambling would.
inline uint32_t GnStoredKey(const GnRecord& stored) {
  constexpr uint32_t kLow = 0x01010101u * (0xFFu >> kInxRotation);
  const uint32_t v = stored.key.get();
  return ((v >> kInxRotation) & kLow) | ((v << (8 - kInxRotation)) & ~kLow);
}
constexpr size_t kGenMinRecord = 41;
constexpr size_t kGenFrame = sizeof(InxHeader) + sizeof(GenCountBlock);  // 72
constexpr InxExempt kGenExempt{39, 2};

// The Gn family: its reader, validator, zero-index creator and writer follow
// the common sequences exactly.
extern const InxFamily kGnFamily;

// Decodes a Gen record area of `length` bytes holding `count` records in
// place: every record is walked by its length field, summed (bytes 39 and 40
// as 0) and unscrambled (bytes 39 and 40 stay), and must begin with "GR";
// the records must fill the area exactly. `starts` receives the start of
// each record. False on any disagreement, with the area partly decoded.
bool GenDecodeArea(uint8_t* area, size_t length, uint32_t count, uint8_t** starts,
                   uint32_t* checksum);
// Reads a Gen index as its bytes arrive, as the frame reader does for the
// fixed-record families: the caller moves the bytes, the reader checks them.
//   TakeFrame  the 72-byte header and count block with the file's length: the
//              area the length leaves must agree with the count before
//              anything is allocated for it (a count and no area, an area
//              and no count, or more records than 41-byte ones would fill)
//   TakeArea   the whole record area, walked and decoded where the caller put
//              it, then magic, version, owner and checksum
class GenFrameReader {
 public:
  enum class Finding {
    kOk,
    kMisfed,   // bytes of the wrong length or out of order: the caller's short read
    kCorrupt,  // the bytes disagree with the format
  };
  Finding TakeFrame(ByteView frame, uint64_t fileLength);
  uint32_t count() const { return count_; }
  uint32_t areaLength() const { return areaLength_; }
  // `starts` has room for count() pointers (none when the count is 0).
  Finding TakeArea(MutableByteView area, uint8_t** starts);

 private:
  InxHeader header_{};
  uint32_t count_ = 0;
  uint32_t areaLength_ = 0;
  bool framed_ = false;
};

// Scrambles a plain Gen record area in place, walking it by the records'
// length fields; false when a record does not fit in the area.
bool GenEncodeArea(uint8_t* area, size_t length, uint32_t count, uint32_t* checksum);

}  // namespace vorq
