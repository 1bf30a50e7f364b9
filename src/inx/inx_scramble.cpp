#include "inx/inx_scramble.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorq {
namespace {

// The rotation and the sum work on eight bytes at a time: a record area is
// scrambled byte by byte, so a 64-bit word holds eight independent lanes.
constexpr uint64_t Replicate(uint8_t b) {
  return 0x0101010101010101ull * b;
}
constexpr uint64_t kLeftKeep = Replicate(static_cast<uint8_t>(0xFFu << kInxRotation));
constexpr uint64_t kRightKeep = Replicate(static_cast<uint8_t>(0xFFu >> kInxRotation));
constexpr uint64_t kLanes16 = 0x00FF00FF00FF00FFull;

inline uint64_t RotateLanesLeft(uint64_t x) {
  return ((x << kInxRotation) & kLeftKeep) | ((x >> (8 - kInxRotation)) & ~kLeftKeep);
}
inline uint64_t RotateLanesRight(uint64_t x) {
  return ((x >> kInxRotation) & kRightKeep) | ((x << (8 - kInxRotation)) & ~kRightKeep);
}
inline uint32_t FoldLanes16(uint64_t acc) {
  return static_cast<uint32_t>((acc & 0xFFFF) + ((acc >> 16) & 0xFFFF) + ((acc >> 32) & 0xFFFF) +
                               (acc >> 48));
}

// Applies `rotate` to every byte and sums the bytes after (scrambling) or
// before (unscrambling) the rotation, as `sumRotated` says; without `kStore`
// the bytes are only summed, and stay as they are.
template <uint64_t (*Rotate)(uint64_t), uint8_t (*RotateByte)(uint8_t), bool kSumRotated,
          bool kStore = true>
uint32_t TransformSum(uint8_t* data, size_t length) {
  uint32_t sum = 0;
  size_t i = 0;
  // 16-bit lanes gain at most 510 per word: 128 words fit before a fold.
  constexpr size_t kWordsPerFold = 128;
  while (length - i >= 8) {
    size_t words = (length - i) / 8;
    if (words > kWordsPerFold) words = kWordsPerFold;
    uint64_t acc = 0;
    for (size_t w = 0; w < words; ++w, i += 8) {
      uint64_t x;
      std::memcpy(&x, data + i, 8);
      uint64_t y = Rotate(x);
      uint64_t s = kSumRotated ? y : x;
      acc += (s & kLanes16) + ((s >> 8) & kLanes16);
      if (kStore) std::memcpy(data + i, &y, 8);
    }
    sum += FoldLanes16(acc);
  }
  for (; i < length; ++i) {
    uint8_t y = RotateByte(data[i]);
    sum += kSumRotated ? y : data[i];
    if (kStore) data[i] = y;
  }
  return sum;
}

uint8_t ScrambleByteFn(uint8_t b) {
  return InxScrambleByte(b);
}
uint8_t UnscrambleByteFn(uint8_t b) {
  return InxUnscrambleByte(b);
}
uint64_t KeepLanes(uint64_t x) {
  return x;
}
uint8_t KeepByte(uint8_t b) {
  return b;
}

}  // namespace

void InxScramble(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) data[i] = InxScrambleByte(data[i]);
}

void InxUnscramble(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) data[i] = InxUnscrambleByte(data[i]);
}

uint32_t InxByteSum(const uint8_t* data, size_t length) {
  size_t i = 0;
  uint32_t sum = 0;
#if defined(__SSE2__)
  // Thirty-two bytes a step: each sum of absolute differences against zero
  // adds eight bytes into a 64-bit lane, which no length here fills.
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, b = zero;
  for (; length - i >= 32; i += 32) {
    const auto* p = reinterpret_cast<const __m128i*>(data + i);
    a = _mm_add_epi64(a, _mm_sad_epu8(_mm_loadu_si128(p), zero));
    b = _mm_add_epi64(b, _mm_sad_epu8(_mm_loadu_si128(p + 1), zero));
  }
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi64(a, b));
  sum = static_cast<uint32_t>(lanes[0] + lanes[1]);
#endif
  // Nothing is stored: the bytes are read alone.
  return sum + TransformSum<KeepLanes, KeepByte, false, false>(const_cast<uint8_t*>(data) + i,
                                                               length - i);
}

uint32_t InxScrambleSum(uint8_t* data, size_t length) {
  return TransformSum<RotateLanesLeft, ScrambleByteFn, true>(data, length);
}

uint32_t InxUnscrambleSum(uint8_t* data, size_t length) {
  return TransformSum<RotateLanesRight, UnscrambleByteFn, false>(data, length);
}

// Both directions transform the whole area at word speed and then put the
// few exempt bytes of each record back as they were, taking them out of the
// sum again.
uint32_t InxEncodeRecords(uint8_t* data, size_t count, size_t recordSize, InxExempt exempt) {
  uint32_t sum = InxScrambleSum(data, count * recordSize);
  if (exempt.length == 0) return sum;
  for (size_t r = 0; r < count; ++r) {
    uint8_t* p = data + r * recordSize + exempt.offset;
    for (unsigned k = 0; k < exempt.length; ++k) {
      sum -= p[k];
      p[k] = InxUnscrambleByte(p[k]);
    }
  }
  return sum;
}

uint32_t InxSumRecords(const uint8_t* data, size_t count, size_t recordSize, InxExempt exempt) {
  uint32_t sum = InxByteSum(data, count * recordSize);
  if (exempt.length == 0) return sum;
  for (size_t r = 0; r < count; ++r) {
    const uint8_t* p = data + r * recordSize + exempt.offset;
    for (unsigned k = 0; k < exempt.length; ++k) sum -= p[k];
  }
  return sum;
}

uint32_t InxDecodeRecords(uint8_t* data, size_t count, size_t recordSize, InxExempt exempt) {
  uint32_t sum = InxUnscrambleSum(data, count * recordSize);
  if (exempt.length == 0) return sum;
  for (size_t r = 0; r < count; ++r) {
    uint8_t* p = data + r * recordSize + exempt.offset;
    for (unsigned k = 0; k < exempt.length; ++k) {
      p[k] = InxScrambleByte(p[k]);
      sum -= p[k];
    }
  }
  return sum;
}

}  // namespace vorq
