/*
 * Builds, scrambles and checks the fixed-size records and the header of the report ring, without
 * touching the file itself. MrsBuildRecord percent-encodes two texts into a zeroed record and
 * scrambles it whole; records stay scrambled when compared. MrsFileReader takes the header first,
 * then as many records as its count names, from bytes the caller has read.
 */
#include "common/mrs_record.h"

#include <cstddef>
#include <cstring>

namespace vorq {
namespace {

bool KeptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '~' || c == '-' || c == '_';
}

}  // namespace

// "a b" becomes "a%20b", which needs a capacity of 6. On false the output may be cut short and
// unterminated.
bool PercentEncode(const char* text, char* out, size_t capacity) {
  if (!text || !out || capacity == 0) return false;
  static const char kHex[] = "0123456789ABCDEF";
  size_t used = 0;
  // Read as unsigned, so that a byte of 0x80 or more gives a valid kHex index: 0xE9 becomes "%E9".
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    size_t need = KeptAsIs(*p) ? 1 : 3;
    if (capacity - used <= need) return false;  // room for the terminator too
    if (need == 1) {
      out[used++] = static_cast<char>(*p);
    } else {
      out[used++] = '%';
      out[used++] = kHex[*p >> 4];
      out[used++] = kHex[*p & 15];
    }
  }
  out[used] = 0;
  return true;
}

void MrsScramble(uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(bytes[i] << kMrsRotation | bytes[i] >> (8 - kMrsRotation));
}

void MrsUnscramble(uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(bytes[i] >> kMrsRotation | bytes[i] << (8 - kMrsRotation));
}

bool MrsBuildRecord(const char* line, const char* extra, MrsRecord* out) {
  if (!line || !extra || !out) return false;
  if (strnlen(line, kMrsTextCapacity) >= kMrsTextCapacity ||
      strnlen(extra, kMrsTextCapacity) >= kMrsTextCapacity)
    return false;
  // The zeroed tail matters: MrsSameRecord compares the whole line field, past the terminator too.
  std::memset(out, 0, sizeof(*out));
  if (!PercentEncode(line, out->line, sizeof(out->line)) ||
      !PercentEncode(extra, out->extra, sizeof(out->extra)))
    return false;
  MrsScramble(reinterpret_cast<uint8_t*>(out), sizeof(*out));
  return true;
}

MrsFileHeader MrsNewHeader() {
  MrsFileHeader h;
  std::memset(&h, 0, sizeof(h));
  std::memcpy(h.magic, kMrsMagic, sizeof(h.magic));
  h.version1 = 1;
  h.version2 = 1;
  std::memcpy(h.owner, kMrsOwner, sizeof(kMrsOwner));
  return h;
}

bool MrsHeaderValid(const MrsFileHeader& h) {
  static const MrsFileHeader kExpected = MrsNewHeader();
  // Magic, both version bytes and the owner text with its terminator; what
  // follows the terminator in the owner field is not looked at.
  constexpr size_t kCompared = offsetof(MrsFileHeader, owner) + sizeof(kMrsOwner);
  // A count equal to kMrsSlots is a full ring, but nextSlot must stay below it, as it becomes a
  // write position.
  return std::memcmp(&h, &kExpected, kCompared) == 0 && h.flag <= 1 && h.count.get() <= kMrsSlots &&
         h.nextSlot.get() < kMrsSlots;
}

// Works on scrambled records, because the rotation keeps equal bytes equal and different ones
// different. The extra text is not compared, so the same line with another extra counts as the
// same record.
bool MrsSameRecord(const MrsRecord& a, const MrsRecord& b) {
  return a.kind == b.kind && std::memcmp(a.line, b.line, sizeof(a.line)) == 0;
}

// With 100 slots, nextSlot goes from 99 to 0 and later records replace the oldest; count stops at
// 100.
void MrsAdvance(MrsFileHeader* h) {
  uint32_t next = h->nextSlot.get() + 1;
  h->nextSlot.set(next == kMrsSlots ? 0 : next);
  uint32_t count = h->count.get();
  if (count < kMrsSlots) h->count.set(count + 1);
}

bool MrsFileReader::TakeHeader(ByteView bytes) {
  if (taken_ || bytes.size() != sizeof header_) return false;
  std::memcpy(&header_, bytes.data(), sizeof header_);
  if (!MrsHeaderValid(header_)) return false;
  left_ = header_.count.get();
  taken_ = true;
  return true;
}

bool MrsFileReader::TakeRecord(ByteView bytes, const MrsRecord& wanted, bool* same) {
  // Refuses a record before a valid header or past its count; *same is written only when true is
  // returned.
  if (!taken_ || left_ == 0 || bytes.size() != sizeof(MrsRecord)) return false;
  MrsRecord stored;
  std::memcpy(&stored, bytes.data(), sizeof stored);
  *same = MrsSameRecord(stored, wanted);
  --left_;
  return true;
}

}  // namespace vorq
