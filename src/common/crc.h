#pragma once

#include <cstddef>
#include <cstdint>

namespace vorq {

// CRC-16/CCITT-FALSE: polynomial 0x1021, register starts at 0xFFFF, no final
// exclusive-or.
struct Crc16Table {
  Crc16Table();
  uint16_t entry[256];
};

// The reflected CRC-32 of polynomial 0xEDB88320 without its final complement:
// the complement of the published CRC-32. Every call starts afresh.
struct Crc32Table {
  Crc32Table();
  uint32_t entry[256];
};

// One byte into a CRC-16 register.
inline uint16_t Crc16Step(const Crc16Table& table, uint16_t r, uint8_t byte) {
  return static_cast<uint16_t>((r << 8) ^ table.entry[((r >> 8) ^ byte) & 0xFF]);
}

int Crc16Compute(const Crc16Table& table, const void* data, size_t length, uint16_t* out);
int Crc32Compute(const Crc32Table& table, const void* data, size_t length, uint32_t* out);

// Process-wide tables, built on first use.
const Crc16Table& Crc16();
const Crc32Table& Crc32();

}  // namespace vorq
