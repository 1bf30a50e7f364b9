#pragma once

// Little-endian integer fields of on-disk layouts. They hold bytes, so a
// packed record built from them has no padding and reads the same on every
// host.

#include <cstdint>

namespace vorq {

struct LeU16 {
  uint8_t bytes[2];
  constexpr uint16_t get() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
  constexpr void set(uint16_t v) {
    bytes[0] = static_cast<uint8_t>(v);
    bytes[1] = static_cast<uint8_t>(v >> 8);
  }
  constexpr operator uint16_t() const { return get(); }
  constexpr LeU16& operator=(uint16_t v) {
    set(v);
    return *this;
  }
};

struct LeU32 {
  uint8_t bytes[4];
  constexpr uint32_t get() const {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  }
  constexpr void set(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  constexpr operator uint32_t() const { return get(); }
  constexpr LeU32& operator=(uint32_t v) {
    set(v);
    return *this;
  }
};

static_assert(sizeof(LeU16) == 2 && alignof(LeU16) == 1);
static_assert(sizeof(LeU32) == 4 && alignof(LeU32) == 1);

}  // namespace vorq
