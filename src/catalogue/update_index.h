#pragma once

// The update index file "%08x_index.dat": a frame that this library skips,
// a version block guarded by TailBlockCrc32, and a body (the series text of
// the signature databases, or the component section).

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"

namespace vorq {

#pragma pack(push, 1)
struct UpdateIndexHead {
  uint8_t header[8];
  uint8_t uninterpreted1[8];
  LeU32 entryCount;  // N: 16-byte entries that follow the head
  uint8_t uninterpreted2[8];
};
struct UpdateIndexEntry {
  uint8_t bytes[16];
};
struct UpdateVersionBlock {
  LeU32 checksum;  // TailBlockCrc32 of the file from `reservedA` to its end
  LeU32 reservedA;
  LeU32 reservedB;
  LeU32 major;
  LeU32 minor;
  LeU32 bodyLength;  // L
  uint8_t uninterpreted[8];
};
#pragma pack(pop)
static_assert(sizeof(UpdateIndexHead) == 28);
static_assert(sizeof(UpdateIndexEntry) == 16);
static_assert(sizeof(UpdateVersionBlock) == 32);

constexpr size_t kTailBlockSize = 1024;
// An index file is small: its version block and series text, or a component
// section with its signature. Larger files are not read.
constexpr uint64_t kUpdateIndexFileLimit = 64ull << 20;

// The checksum of a region as the index files keep it: the region is cut
// into blocks of 1,024 bytes and only the last block (1 to 1,024 bytes)
// counts, as its standard CRC-32. An empty region gives 0.
uint32_t TailBlockCrc32(ByteView region);
// Where, inside a region of `regionLength` bytes, the block that counts starts.
uint64_t TailBlockOffset(uint64_t regionLength);
// The CRC-32 of one block, for callers that read only that block from a file.
uint32_t BlockCrc32(ByteView block);

// The version of an index in memory. `text` holds textLength bytes and one
// zero byte, allocated with std::malloc; null when absent.
struct UpdateIndexInfo {
  uint32_t A;
  uint32_t B;
  uint32_t Major;
  uint32_t Minor;
  char* text;
  uint32_t textLength;
};

// Offsets of an index file, from the entry count.
constexpr uint64_t UpdateVersionBlockOffset(uint32_t entryCount) {
  return sizeof(UpdateIndexHead) + uint64_t{16} * entryCount;
}

// What the version block of a whole file in memory says, after its checksum
// was found right; `body` is the L bytes that follow the block.
struct UpdateIndexView {
  uint32_t A, B, Major, Minor;
  ByteView body;
};
enum class UpdateIndexFinding { kOk, kTruncated, kChecksumMismatch, kBodyShort };
UpdateIndexFinding DecodeUpdateIndex(ByteView file, UpdateIndexView* out);

// Fills `info` from a decoded index, copying the body into a new text; false
// (and no text) when the copy cannot be allocated.
bool UpdateIndexInfoFrom(const UpdateIndexView& view, UpdateIndexInfo* info);
// The record used when neither the installed index nor the registry tell a
// version: (1, 0), the state before the first version step.
void UpdateIndexSetDefault(UpdateIndexInfo* info);
void ReleaseUpdateIndex(UpdateIndexInfo* info);

// Versions compare as unsigned pairs, Major first.
constexpr bool VersionOlder(uint32_t major1, uint32_t minor1, uint32_t major2, uint32_t minor2) {
  return major1 < major2 || (major1 == major2 && minor1 < minor2);
}
constexpr bool VersionAtLeast(uint32_t major, uint32_t minor, uint32_t baseMajor,
                              uint32_t baseMinor) {
  return !VersionOlder(major, minor, baseMajor, baseMinor);
}

}  // namespace vorq
