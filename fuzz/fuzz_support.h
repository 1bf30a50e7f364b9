#pragma once

// What every fuzz target shares: a check that stops the run with its place,
// the variant switch, and the checksums an attacker who builds a file puts
// right so that the decoders' later checks are reached.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/byte_view.h"
#include "inx/apex_format.h"
#include "inx/inx_frame.h"
#include "inx/sml_format.h"

// Built twice: as the bytes come (0) and with the format's checksum put
// right before decoding (1).
#ifndef VORQ_FUZZ_FIX
#define VORQ_FUZZ_FIX 0
#endif

#define FUZZ_CHECK(cond)                                                                   \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

namespace vorq::fuzz {

constexpr bool kFixChecksum = VORQ_FUZZ_FIX != 0;
using Bytes = std::vector<uint8_t>;

inline Bytes Copy(const uint8_t* data, size_t size) {
  return size ? Bytes(data, data + size) : Bytes();
}
inline MutableByteView View(Bytes& b) {
  return MutableByteView(b.data(), b.size());
}
inline ByteView ConstView(const Bytes& b) {
  return ByteView(b.data(), b.size());
}

// The byte sum of a stored record area, exempt bytes as 0, over whatever
// bytes there are (a partial last record included).
inline uint32_t StoredSum(const uint8_t* area, size_t length, size_t recordSize, InxExempt ex) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) {
    size_t k = recordSize ? i % recordSize : i;
    if (ex.length && k >= ex.offset && k < size_t{ex.offset} + ex.length) continue;
    sum += area[i];
  }
  return sum;
}

// Puts the byte sum of everything after the frame into the INX header.
inline void FixInxChecksum(const InxFamily& family, Bytes& file) {
  size_t frame = size_t{family.headerLength} + family.countBlockLength;
  if (file.size() < frame) return;
  StoreLeU32(file.data() + offsetof(InxHeader, checksum),
             StoredSum(file.data() + frame, file.size() - frame, family.recordSize, family.exempt));
}

// Splits the input into a few parts: the first bytes choose the lengths.
// Used by the targets that take more than one buffer.
class Splitter {
 public:
  Splitter(const uint8_t* data, size_t size) : cursor_(ByteView(data, size)) {}
  uint32_t U32() {
    uint32_t v = 0;
    cursor_.ReadU32(&v);
    return v;
  }
  uint8_t U8() {
    uint8_t v = 0;
    cursor_.ReadU8(&v);
    return v;
  }
  // Up to `limit` bytes, as many as a length word asks.
  Bytes Part(uint32_t limit) {
    uint32_t want = U32() % (limit + 1);
    if (want > cursor_.remaining()) want = static_cast<uint32_t>(cursor_.remaining());
    ByteView v;
    cursor_.ReadBytes(want, &v);
    return Copy(v.data(), v.size());
  }
  Bytes Rest() {
    ByteView v = cursor_.Rest();
    return Copy(v.data(), v.size());
  }

 private:
  ByteCursor cursor_;
};

inline void Append(Bytes& out, const void* data, size_t size) {
  if (size)
    out.insert(out.end(), static_cast<const uint8_t*>(data),
               static_cast<const uint8_t*>(data) + size);
}

// The stored file an SML encoding makes: header, count block, table, data.
inline Bytes SmlFileBytes(const SmlEncoded& e) {
  Bytes out;
  Append(out, &e.header, sizeof e.header);
  Append(out, e.countBlock, sizeof e.countBlock);
  Append(out, e.table.data(), e.table.size());
  Append(out, e.data.data(), e.data.size());
  return out;
}

// The stored file an Apex client encoding makes: header, block, group table
// and the three columns.
inline Bytes ApexClientFileBytes(const ApexClientImage& image) {
  Bytes out;
  Append(out, &image.header, sizeof image.header);
  Append(out, &image.block, sizeof image.block);
  Append(out, image.groups.data(), image.groups.size() * sizeof(ApexGroupEntry));
  Append(out, image.column1.data(), image.column1.size());
  Append(out, image.column2.data(), image.column2.size());
  Append(out, image.column3.data(), image.column3.size());
  return out;
}

}  // namespace vorq::fuzz
