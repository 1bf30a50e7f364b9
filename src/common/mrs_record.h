#pragma once

// The stored form of the MRS information file: its header and its records,
// percent-encoded and scrambled.

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"

namespace vorq {

constexpr uint32_t kMrsSlots = 100;
constexpr size_t kMrsTextCapacity = 260;
constexpr int kMrsRotation = 5;  // stored byte = plain byte rotated left by 5
constexpr char kMrsMagic[4] = {'M', 'R', 'S', 'F'};
constexpr char kMrsOwner[] = "Orvanelkin Technologies (P) Ltd.";

#pragma pack(push, 1)
// An unsigned 32-bit little-endian field.
struct MrsLe32 {
  uint8_t bytes[4];
  uint32_t get() const {
    return bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
  }
  void set(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

struct MrsFileHeader {
  char magic[4];
  uint8_t version1;
  uint8_t version2;
  char owner[50];
  MrsLe32 count;
  MrsLe32 nextSlot;
  uint8_t flag;
};

struct MrsRecord {
  uint8_t kind;
  char line[kMrsTextCapacity];
  char extra[kMrsTextCapacity];
};
#pragma pack(pop)
static_assert(sizeof(MrsFileHeader) == 65);
static_assert(sizeof(MrsRecord) == 521);
constexpr size_t kMrsCountOffset = 56;
constexpr size_t kMrsCountBlockSize = 9;

constexpr uint64_t MrsSlotOffset(uint32_t slot) {
  return sizeof(MrsFileHeader) + uint64_t{sizeof(MrsRecord)} * slot;
}

// Copies letters, digits and ".~-_"; every other byte becomes "%XX". False
// when the result and its terminator do not fit in `capacity` bytes.
bool PercentEncode(const char* text, char* out, size_t capacity);

// The scrambled record of a line and an extra text; false when either is
// 260 bytes or longer or does not fit once encoded.
bool MrsBuildRecord(const char* line, const char* extra, MrsRecord* out);
void MrsScramble(uint8_t* bytes, size_t size);
void MrsUnscramble(uint8_t* bytes, size_t size);

MrsFileHeader MrsNewHeader();
// Magic, version bytes, owner text, flag, and count and slot in range.
bool MrsHeaderValid(const MrsFileHeader& header);
// Two stored records name the same event: same kind, same encoded line.
bool MrsSameRecord(const MrsRecord& a, const MrsRecord& b);
// The ring after storing one more record.
void MrsAdvance(MrsFileHeader* header);

// Reads the report file as its bytes arrive, for an append: the header, then
// the stored records one by one, each compared with the record to append.
// The caller moves the bytes; a file whose header is damaged, or whose parts
// come short, is the caller's to discard.
class MrsFileReader {
 public:
  // False when `bytes` is not one header or the header is not valid.
  bool TakeHeader(ByteView bytes);
  const MrsFileHeader& header() const { return header_; }
  uint32_t recordsLeft() const { return left_; }
  // The next stored record; `*same` tells whether it names the event of
  // `wanted`. False when `bytes` is not one record or none is left.
  bool TakeRecord(ByteView bytes, const MrsRecord& wanted, bool* same);
  bool done() const { return taken_ && left_ == 0; }

 private:
  MrsFileHeader header_{};
  uint32_t left_ = 0;
  bool taken_ = false;
};

}  // namespace vorq
