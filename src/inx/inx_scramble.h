#pragma once

// The record scrambling and byte-sum checksum shared by the INX families, the
// component list, the patch package and the engine map: each stored byte is
// the plain byte rotated left by kInxRotation bits; the checksum is the
// 32-bit wrapping sum of the stored bytes.

#include <cstddef>
#include <cstdint>

namespace vorq {

constexpr unsigned kInxRotation = 3;

constexpr uint8_t InxScrambleByte(uint8_t plain) {
  return static_cast<uint8_t>((plain << kInxRotation) | (plain >> (8 - kInxRotation)));
}
constexpr uint8_t InxUnscrambleByte(uint8_t stored) {
  return static_cast<uint8_t>((stored >> kInxRotation) | (stored << (8 - kInxRotation)));
}

void InxScramble(uint8_t* data, size_t length);
void InxUnscramble(uint8_t* data, size_t length);
uint32_t InxByteSum(const uint8_t* data, size_t length);

// Scrambles in place and returns the sum of the stored (scrambled) bytes.
uint32_t InxScrambleSum(uint8_t* data, size_t length);
// Sums the stored bytes and unscrambles them in place; returns the sum.
uint32_t InxUnscrambleSum(uint8_t* data, size_t length);

// A run of bytes inside every record that is stored plain and summed as 0.
// A length of 0 means no exempt bytes.
struct InxExempt {
  uint8_t offset = 0;
  uint8_t length = 0;
};

// Turns `count` plain records of `recordSize` bytes into their stored form
// in place and returns their checksum. Exempt bytes must lie inside a record.
uint32_t InxEncodeRecords(uint8_t* data, size_t count, size_t recordSize, InxExempt exempt);
// The checksum of `count` records in their stored form, which stay as they
// are.
uint32_t InxSumRecords(const uint8_t* data, size_t count, size_t recordSize, InxExempt exempt);
// Turns `count` stored records back into plain form in place and returns the
// checksum of the stored bytes.
uint32_t InxDecodeRecords(uint8_t* data, size_t count, size_t recordSize, InxExempt exempt);

}  // namespace vorq
