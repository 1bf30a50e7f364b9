#pragma once

// Little-endian byte building for the publisher's writers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorq::pack {

using Bytes = std::vector<uint8_t>;

inline void PutU8(Bytes& b, uint8_t v) {
  b.push_back(v);
}
inline void PutU16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutBytes(Bytes& b, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  b.insert(b.end(), p, p + n);
}
// A text into a fixed field of `width` bytes, zero-filled.
void PutFixedText(Bytes& b, const std::string& text, size_t width);
void SetU32(Bytes& b, size_t offset, uint32_t v);
uint32_t GetU32(const Bytes& b, size_t offset);
// The MD5 digest of the bytes, also of none.
void Md5Of(const Bytes& b, uint8_t* digest);

// The record patch of the families kept in parts: the counts of deleted ids
// and added records, the ids, then the added records in plain form.
template <typename Record>
Bytes BuildIdPatch(const std::vector<uint32_t>& deleted, const std::vector<Record>& added) {
  Bytes out;
  PutU32(out, static_cast<uint32_t>(deleted.size()));
  PutU32(out, static_cast<uint32_t>(added.size()));
  for (uint32_t id : deleted) PutU32(out, id);
  for (const Record& r : added) PutBytes(out, &r, sizeof r);
  return out;
}

}  // namespace vorq::pack
