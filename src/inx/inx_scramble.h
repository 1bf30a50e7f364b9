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

}  // namespace vorq
