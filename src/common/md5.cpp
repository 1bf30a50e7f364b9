/*
 * Computes MD5 digests of memory blocks, of files and of data passed in pieces. Init, Update and
 * Final must run in that order on one Md5Context, which holds the running state, the bit count and
 * the bytes that do not yet fill a 64-byte block. Update feeds whole blocks to Compress and keeps
 * the rest; Final pads through Update and writes the digest. The one-call digests run that
 * sequence on a context of their own, and the match calls compare the result with an expected
 * digest.
 */
#include "common/md5.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/owned_array.h"

namespace vorq {
namespace {

// n must be 1 to 31: n = 0 would shift right by 32, which is undefined. The steps use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// Copies the word rather than casting the pointer, since p may have any alignment, and swaps it on
// a big-endian host because MD5 reads words least significant byte first.
inline uint32_t LoadLe32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The compression function, generic over where the sixteen words come from:
// the words of Transform's caller, or straight from the input bytes so that
// long inputs are not copied block by block.
template <typename Word>
inline void Compress(uint32_t* state, Word x) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
// F takes the bit of y where x is 1 and of z where x is 0, without a NOT: x = 1 gives z ^ (y ^ z)
// = y. G takes x where z is 1, else y.
#define VQ_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define VQ_G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define VQ_H(x, y, z) ((x) ^ (y) ^ (z))
#define VQ_I(x, y, z) ((y) ^ ((x) | ~(z)))
// The word and the constant are added before the round function, which
// waits on the step before; G's two halves share no bit, so they add.
#define VQ_STEP(f, a, b, c, d, k, s, t) \
  a += x(k) + (t);                      \
  a += f(b, c, d);                      \
  a = Rotl(a, s) + b;
  // The four names shift one place per step, so the value just computed serves as the next step's
  // b without moving words. The rounds read the words in different orders: from 0 in steps of 1,
  // from 1 by 5, from 5 by 3 and from 0 by 7, modulo 16.
  VQ_STEP(VQ_F, a, b, c, d, 0, 7, 0xd76aa478)
  VQ_STEP(VQ_F, d, a, b, c, 1, 12, 0xe8c7b756)
  VQ_STEP(VQ_F, c, d, a, b, 2, 17, 0x242070db)
  VQ_STEP(VQ_F, b, c, d, a, 3, 22, 0xc1bdceee)
  VQ_STEP(VQ_F, a, b, c, d, 4, 7, 0xf57c0faf)
  VQ_STEP(VQ_F, d, a, b, c, 5, 12, 0x4787c62a)
  VQ_STEP(VQ_F, c, d, a, b, 6, 17, 0xa8304613)
  VQ_STEP(VQ_F, b, c, d, a, 7, 22, 0xfd469501)
  VQ_STEP(VQ_F, a, b, c, d, 8, 7, 0x698098d8)
  VQ_STEP(VQ_F, d, a, b, c, 9, 12, 0x8b44f7af)
  VQ_STEP(VQ_F, c, d, a, b, 10, 17, 0xffff5bb1)
  VQ_STEP(VQ_F, b, c, d, a, 11, 22, 0x895cd7be)
  VQ_STEP(VQ_F, a, b, c, d, 12, 7, 0x6b901122)
  VQ_STEP(VQ_F, d, a, b, c, 13, 12, 0xfd987193)
  VQ_STEP(VQ_F, c, d, a, b, 14, 17, 0xa679438e)
  VQ_STEP(VQ_F, b, c, d, a, 15, 22, 0x49b40821)
  VQ_STEP(VQ_G, a, b, c, d, 1, 5, 0xf61e2562)
  VQ_STEP(VQ_G, d, a, b, c, 6, 9, 0xc040b340)
  VQ_STEP(VQ_G, c, d, a, b, 11, 14, 0x265e5a51)
  VQ_STEP(VQ_G, b, c, d, a, 0, 20, 0xe9b6c7aa)
  VQ_STEP(VQ_G, a, b, c, d, 5, 5, 0xd62f105d)
  VQ_STEP(VQ_G, d, a, b, c, 10, 9, 0x02441453)
  VQ_STEP(VQ_G, c, d, a, b, 15, 14, 0xd8a1e681)
  VQ_STEP(VQ_G, b, c, d, a, 4, 20, 0xe7d3fbc8)
  VQ_STEP(VQ_G, a, b, c, d, 9, 5, 0x21e1cde6)
  VQ_STEP(VQ_G, d, a, b, c, 14, 9, 0xc33707d6)
  VQ_STEP(VQ_G, c, d, a, b, 3, 14, 0xf4d50d87)
  VQ_STEP(VQ_G, b, c, d, a, 8, 20, 0x455a14ed)
  VQ_STEP(VQ_G, a, b, c, d, 13, 5, 0xa9e3e905)
  VQ_STEP(VQ_G, d, a, b, c, 2, 9, 0xfcefa3f8)
  VQ_STEP(VQ_G, c, d, a, b, 7, 14, 0x676f02d9)
  VQ_STEP(VQ_G, b, c, d, a, 12, 20, 0x8d2a4c8a)
  VQ_STEP(VQ_H, a, b, c, d, 5, 4, 0xfffa3942)
  VQ_STEP(VQ_H, d, a, b, c, 8, 11, 0x8771f681)
  VQ_STEP(VQ_H, c, d, a, b, 11, 16, 0x6d9d6122)
  VQ_STEP(VQ_H, b, c, d, a, 14, 23, 0xfde5380c)
  VQ_STEP(VQ_H, a, b, c, d, 1, 4, 0xa4beea44)
  VQ_STEP(VQ_H, d, a, b, c, 4, 11, 0x4bdecfa9)
  VQ_STEP(VQ_H, c, d, a, b, 7, 16, 0xf6bb4b60)
  VQ_STEP(VQ_H, b, c, d, a, 10, 23, 0xbebfbc70)
  VQ_STEP(VQ_H, a, b, c, d, 13, 4, 0x289b7ec6)
  VQ_STEP(VQ_H, d, a, b, c, 0, 11, 0xeaa127fa)
  VQ_STEP(VQ_H, c, d, a, b, 3, 16, 0xd4ef3085)
  VQ_STEP(VQ_H, b, c, d, a, 6, 23, 0x04881d05)
  VQ_STEP(VQ_H, a, b, c, d, 9, 4, 0xd9d4d039)
  VQ_STEP(VQ_H, d, a, b, c, 12, 11, 0xe6db99e5)
  VQ_STEP(VQ_H, c, d, a, b, 15, 16, 0x1fa27cf8)
  VQ_STEP(VQ_H, b, c, d, a, 2, 23, 0xc4ac5665)
  VQ_STEP(VQ_I, a, b, c, d, 0, 6, 0xf4292244)
  VQ_STEP(VQ_I, d, a, b, c, 7, 10, 0x432aff97)
  VQ_STEP(VQ_I, c, d, a, b, 14, 15, 0xab9423a7)
  VQ_STEP(VQ_I, b, c, d, a, 5, 21, 0xfc93a039)
  VQ_STEP(VQ_I, a, b, c, d, 12, 6, 0x655b59c3)
  VQ_STEP(VQ_I, d, a, b, c, 3, 10, 0x8f0ccc92)
  VQ_STEP(VQ_I, c, d, a, b, 10, 15, 0xffeff47d)
  VQ_STEP(VQ_I, b, c, d, a, 1, 21, 0x85845dd1)
  VQ_STEP(VQ_I, a, b, c, d, 8, 6, 0x6fa87e4f)
  VQ_STEP(VQ_I, d, a, b, c, 15, 10, 0xfe2ce6e0)
  VQ_STEP(VQ_I, c, d, a, b, 6, 15, 0xa3014314)
  VQ_STEP(VQ_I, b, c, d, a, 13, 21, 0x4e0811a1)
  VQ_STEP(VQ_I, a, b, c, d, 4, 6, 0xf7537e82)
  VQ_STEP(VQ_I, d, a, b, c, 11, 10, 0xbd3af235)
  VQ_STEP(VQ_I, c, d, a, b, 2, 15, 0x2ad7d2bb)
  VQ_STEP(VQ_I, b, c, d, a, 9, 21, 0xeb86d391)
#undef VQ_STEP
#undef VQ_I
#undef VQ_H
#undef VQ_G
#undef VQ_F
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

inline void CompressBytes(uint32_t* state, const uint8_t* block) {
  Compress(state, [block](int k) { return LoadLe32(block + 4 * k); });
}

// Returns 1 whatever it finds; the answer is in *match, 0 as soon as one byte differs.
int Match(const uint8_t* computed, const uint8_t* expected, int* match) {
  *match = 1;
  for (int i = 0; i < 16; ++i) {
    if (computed[i] != expected[i]) {
      *match = 0;
      break;
    }
  }
  return 1;
}

}  // namespace

int CMd5::Init(Md5Context* context) {
  if (!context) return 0;
  context->countLow = 0;
  context->countHigh = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  return 1;
}

int CMd5::Update(Md5Context* context, const void* data, size_t length) {
  if (!context || !data) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  // Must be read before the count moves on. After 70 bytes countLow is 560, and (560 >> 3) & 63
  // gives the 6 bytes waiting in buffer.
  size_t pending = (context->countLow >> 3) & 63;
  // The bit count is kept modulo 2^64, as MD5 defines it.
  uint64_t bits = (static_cast<uint64_t>(context->countHigh) << 32 | context->countLow) +
                  (static_cast<uint64_t>(length) << 3);
  context->countLow = static_cast<uint32_t>(bits);
  context->countHigh = static_cast<uint32_t>(bits >> 32);
  if (pending != 0) {
    size_t room = 64 - pending;
    // Only a strictly shorter piece may stay in the buffer. With 6 pending the room is 58: 57
    // bytes are kept, while 58 fill the block and must be compressed now, as the count would next
    // show 0 pending and the block would be lost.
    if (length < room) {
      std::memcpy(context->buffer + pending, p, length);
      return 1;
    }
    std::memcpy(context->buffer + pending, p, room);
    CompressBytes(context->state, context->buffer);
    p += room;
    length -= room;
  }
  for (; length >= 64; p += 64, length -= 64) CompressBytes(context->state, p);
  if (length != 0) std::memcpy(context->buffer, p, length);
  return 1;
}

int CMd5::Final(Md5Context* context) {
  if (!context) return 0;
  uint8_t lengthBytes[8];
  // The length is saved first, because the padding goes through Update and raises the count.
  StoreLe32(lengthBytes, context->countLow);
  StoreLe32(lengthBytes + 4, context->countHigh);
  size_t pending = (context->countLow >> 3) & 63;
  static const uint8_t kPadding[64] = {0x80};
  // Pads to 56 modulo 64, leaving 8 bytes for the length, and adds at least the 0x80 byte: 55
  // pending takes 1 byte, 56 takes 64 and spills into another block. The length then completes the
  // last block, so nothing stays in the buffer.
  size_t padLength = pending < 56 ? 56 - pending : 120 - pending;
  Update(context, kPadding, padLength);
  Update(context, lengthBytes, 8);
  for (int i = 0; i < 4; ++i) StoreLe32(context->digest + 4 * i, context->state[i]);
  return 1;
}

int CMd5::Transform(const uint32_t* block, uint32_t* state) {
  if (!block || !state) return 0;
  Compress(state, [block](int k) { return block[k]; });
  return 1;
}

int CMd5::DigestBuffer(const void* data, size_t length, uint8_t* digest) {
  if (!data || !digest) return 0;
  Md5Context context;
  Init(&context);
  Update(&context, data, length);
  Final(&context);
  std::memcpy(digest, context.digest, 16);
  return 1;
}

int CMd5::DigestFile(const char* path, uint8_t* digest) {
  if (!path || !digest) return 0;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return 0;
  // Large pieces: a signature index runs to hundreds of megabytes, and each
  // read is a call into the system.
  constexpr size_t kPiece = 64 * 1024;
  OwnedArray<uint8_t> piece;
  if (!piece.Allocate(kPiece)) {
    std::fclose(file);
    return 0;
  }
  Md5Context context;
  Init(&context);
  int result = 1;
  for (;;) {
    size_t got = std::fread(piece.data(), 1, kPiece, file);
    Update(&context, piece.data(), got);
    // fread gives fewer bytes than asked only at the end or on an error, and ferror tells them
    // apart. A file of exactly 65536 bytes takes a second read of 0 bytes, which Update accepts.
    if (got < kPiece) {
      if (std::ferror(file)) result = 0;
      break;
    }
  }
  std::fclose(file);
  if (!result) return 0;
  Final(&context);
  std::memcpy(digest, context.digest, 16);
  return 1;
}

// *match is written only when 1 is returned, so the return value must be tested first.
int CMd5::MatchFile(const char* path, const uint8_t* digest, int* match) {
  if (!path || !digest || !match) return 0;
  uint8_t computed[16];
  if (!DigestFile(path, computed)) return 0;
  return Match(computed, digest, match);
}

int CMd5::MatchBuffer(const void* data, size_t length, const uint8_t* digest, int* match) {
  if (!data || !digest || !match) return 0;
  uint8_t computed[16];
  if (!DigestBuffer(data, length, computed)) return 0;
  return Match(computed, digest, match);
}

}  // namespace vorq
