/*
 * Builds two byte-indexed CRC tables and runs buffers through them. The CRC-16 works from the high
 * bit down and the CRC-32 from the low bit up, so their shifts run in opposite directions.
 */
#include "common/crc.h"

namespace vorq {

Crc16Table::Crc16Table() {
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t r = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k)
      r = (r & 0x8000) ? static_cast<uint16_t>((r << 1) ^ 0x1021) : static_cast<uint16_t>(r << 1);
    entry[i] = r;
  }
}

Crc32Table::Crc32Table() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    entry[i] = r;
  }
}

int Crc16Compute(const Crc16Table& table, const void* data, size_t length, uint16_t* out) {
  // A null pointer returns 0 and leaves *out untouched, even for length zero; a valid pointer with
  // length zero stores the starting register, 0xFFFF.
  if (!data || !out) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint16_t r = 0xFFFF;
  for (size_t i = 0; i < length; ++i) r = Crc16Step(table, r, p[i]);
  *out = r;
  return 1;
}

int Crc32Compute(const Crc32Table& table, const void* data, size_t length, uint32_t* out) {
  if (!data || !out) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) r = (r >> 8) ^ table.entry[(r ^ p[i]) & 0xFF];
  *out = r;
  return 1;
}

const Crc16Table& Crc16() {
  static const Crc16Table table;
  return table;
}

const Crc32Table& Crc32() {
  static const Crc32Table table;
  return table;
}

}  // namespace vorq
