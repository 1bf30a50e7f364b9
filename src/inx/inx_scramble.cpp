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

// What a transform does to every byte: nothing, or a rotation to the left
// (scrambling) or to the right (unscrambling).
enum class Turn { kNone, kLeft, kRight };

template <Turn kTurn>
uint64_t TurnLanes(uint64_t x) {
  if constexpr (kTurn == Turn::kLeft) return RotateLanesLeft(x);
  if constexpr (kTurn == Turn::kRight) return RotateLanesRight(x);
  return x;
}
template <Turn kTurn>
uint8_t TurnByte(uint8_t b) {
  if constexpr (kTurn == Turn::kLeft) return InxScrambleByte(b);
  if constexpr (kTurn == Turn::kRight) return InxUnscrambleByte(b);
  return b;
}

#if defined(__SSE2__)
// The rotation of the words, on the two words of a vector.
template <Turn kTurn>
__m128i TurnVector(__m128i x) {
  if constexpr (kTurn == Turn::kLeft) {
    const __m128i keep = _mm_set1_epi8(static_cast<char>(0xFFu << kInxRotation));
    return _mm_or_si128(_mm_and_si128(_mm_slli_epi64(x, kInxRotation), keep),
                        _mm_andnot_si128(keep, _mm_srli_epi64(x, 8 - kInxRotation)));
  }
  if constexpr (kTurn == Turn::kRight) {
    const __m128i keep = _mm_set1_epi8(static_cast<char>(0xFFu >> kInxRotation));
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi64(x, kInxRotation), keep),
                        _mm_andnot_si128(keep, _mm_slli_epi64(x, 8 - kInxRotation)));
  }
  return x;
}
#endif

// Turns every byte and sums the bytes after (scrambling) or before
// (unscrambling) the turn, as `kSumTurned` says; without `kStore` the bytes
// are only summed, and stay as they are.
template <Turn kTurn, bool kSumTurned, bool kStore = true>
uint32_t TransformSum(uint8_t* data, size_t length) {
  uint32_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Thirty-two bytes a step where SSE2 is there, in two vectors summed
  // apart: each sum of absolute differences against zero adds eight bytes
  // into a 64-bit half, which no length fills.
  const __m128i zero = _mm_setzero_si128();
  __m128i acc[2] = {zero, zero};
  auto step = [&](size_t at, __m128i* into) {
    auto* p = reinterpret_cast<__m128i*>(data + at);
    const __m128i x = _mm_loadu_si128(p);
    const __m128i y = TurnVector<kTurn>(x);
    *into = _mm_add_epi64(*into, _mm_sad_epu8(kSumTurned ? y : x, zero));
    if constexpr (kStore) _mm_storeu_si128(p, y);
  };
  for (; length - i >= 32; i += 32) {
    step(i, &acc[0]);
    step(i + 16, &acc[1]);
  }
  if (length - i >= 16) {
    step(i, &acc[0]);
    i += 16;
  }
  uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), _mm_add_epi64(acc[0], acc[1]));
  sum += static_cast<uint32_t>(halves[0] + halves[1]);
#endif
  // 16-bit lanes gain at most 510 per word: 128 words fit before a fold.
  constexpr size_t kWordsPerFold = 128;
  while (length - i >= 8) {
    size_t words = (length - i) / 8;
    if (words > kWordsPerFold) words = kWordsPerFold;
    uint64_t acc = 0;
    for (size_t w = 0; w < words; ++w, i += 8) {
      uint64_t x;
      std::memcpy(&x, data + i, 8);
      uint64_t y = TurnLanes<kTurn>(x);
      uint64_t s = kSumTurned ? y : x;
      acc += (s & kLanes16) + ((s >> 8) & kLanes16);
      if (kStore) std::memcpy(data + i, &y, 8);
    }
    sum += FoldLanes16(acc);
  }
  for (; i < length; ++i) {
    uint8_t y = TurnByte<kTurn>(data[i]);
    sum += kSumTurned ? y : data[i];
    if (kStore) data[i] = y;
  }
  return sum;
}

}  // namespace

void InxScramble(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) data[i] = InxScrambleByte(data[i]);
}

void InxUnscramble(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) data[i] = InxUnscrambleByte(data[i]);
}

uint32_t InxByteSum(const uint8_t* data, size_t length) {
  // Nothing is stored: the bytes are read alone.
  return TransformSum<Turn::kNone, false, false>(const_cast<uint8_t*>(data), length);
}

uint32_t InxScrambleSum(uint8_t* data, size_t length) {
  return TransformSum<Turn::kLeft, true>(data, length);
}

uint32_t InxUnscrambleSum(uint8_t* data, size_t length) {
  return TransformSum<Turn::kRight, false>(data, length);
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
