/*
 * Checks the MD5 class and the pipeline that digests a stream in pieces. Known digests establish
 * the one-shot call first; after that its result is the yardstick for split updates, for the bare
 * block transform and for the pipeline with and without its own thread. The context lives with the
 * caller and goes through Init, any number of Update calls and Final, while the class itself holds
 * no data. Its calls return 1 when they could do their work and 0 when they could not.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/md5_pipeline.h"

namespace vorq {
namespace {

// Writes the 16 digest bytes as 32 lower-case hex digits. The buffer has a third byte for the
// terminator that snprintf adds.
std::string Hex(const uint8_t* d) {
  std::string s;
  char two[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(two, sizeof(two), "%02x", d[i]);
    s += two;
  }
  return s;
}

TEST(Md5, Rfc1321TestSuite) {
  struct {
    const char* message;
    const char* digest;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // One object serves all the messages in turn, so nothing of one digest may carry over into the
  // next.
  CMd5 md5;
  for (const auto& c : suite) {
    uint8_t digest[16];
    ASSERT_EQ(md5.DigestBuffer(c.message, std::string(c.message).size(), digest), 1);
    EXPECT_EQ(Hex(digest), c.digest) << '"' << c.message << '"';
  }
}

TEST(Md5, PiecewiseUpdatesMatchOneShotAcrossBlockEdges) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  CMd5 md5;
  // MD5 pads with one byte and an 8-byte length. 55 bytes are the most that fit in a single block
  // with these (55 + 1 + 8 = 64), and 56 need a second block; 119 and 120 are the same edge one
  // block later.
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    uint8_t whole[16];
    md5.DigestBuffer(data.data(), length, whole);
    for (size_t split = 0; split <= length; split += 7) {
      Md5Context c;
      md5.Init(&c);
      md5.Update(&c, data.data(), split);
      // An empty update between the two parts must leave the context as it was.
      md5.Update(&c, data.data() + split, 0);
      md5.Update(&c, data.data() + split, length - split);
      md5.Final(&c);
      ASSERT_EQ(Hex(c.digest), Hex(whole)) << length << " split " << split;
    }
    Md5Context c;
    md5.Init(&c);
    // Single bytes fill the context's buffer one at a time, so each block is completed from
    // buffered data and never straight from the input.
    for (size_t i = 0; i < length; ++i) md5.Update(&c, &data[i], 1);
    md5.Final(&c);
    EXPECT_EQ(Hex(c.digest), Hex(whole)) << length;
  }
}

TEST(Md5, InitLoadsTheStandardStateAndTransformIsTheCompression) {
  CMd5 md5;
  Md5Context c;
  // The counts start with junk so that the checks below show Init clearing them.
  c.countLow = c.countHigh = 99;
  ASSERT_EQ(md5.Init(&c), 1);
  EXPECT_EQ(c.countLow, 0u);
  EXPECT_EQ(c.countHigh, 0u);
  EXPECT_EQ(c.state[0], 0x67452301u);
  EXPECT_EQ(c.state[1], 0xefcdab89u);
  EXPECT_EQ(c.state[2], 0x98badcfeu);
  EXPECT_EQ(c.state[3], 0x10325476u);
  // The empty message is one block: 0x80, zeros, a zero length.
  uint32_t block[16] = {0x80};
  // With the state from Init and one padded block, the transform alone gives the digest of the
  // empty message, so it has to add the old state into the result itself.
  ASSERT_EQ(md5.Transform(block, c.state), 1);
  uint8_t digest[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(c.state[i] >> (8 * j));
  EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, MatchAndNullArguments) {
  CMd5 md5;
  uint8_t digest[16];
  md5.DigestBuffer("abc", 3, digest);
  // The return value tells whether the comparison could be made, and match tells how it came out.
  // A digest that differs still returns 1.
  int match = -1;
  EXPECT_EQ(md5.MatchBuffer("abc", 3, digest, &match), 1);
  EXPECT_EQ(match, 1);
  // The change is in the last byte, so a comparison that stopped short of 16 bytes would miss it.
  digest[15] ^= 1;
  EXPECT_EQ(md5.MatchBuffer("abc", 3, digest, &match), 1);
  EXPECT_EQ(match, 0);
  Md5Context c;
  // Null pointers are refused with 0 even for a length of 0, and so is a file that cannot be
  // opened.
  EXPECT_EQ(md5.DigestBuffer(nullptr, 0, digest), 0);
  EXPECT_EQ(md5.DigestBuffer("a", 1, nullptr), 0);
  EXPECT_EQ(md5.MatchBuffer("a", 1, nullptr, &match), 0);
  EXPECT_EQ(md5.MatchBuffer("a", 1, digest, nullptr), 0);
  EXPECT_EQ(md5.Init(nullptr), 0);
  EXPECT_EQ(md5.Update(nullptr, "a", 1), 0);
  ASSERT_EQ(md5.Init(&c), 1);
  EXPECT_EQ(md5.Update(&c, nullptr, 0), 0);  // a null buffer even when empty
  EXPECT_EQ(md5.Update(&c, nullptr, 1), 0);
  EXPECT_EQ(md5.Final(nullptr), 0);
  EXPECT_EQ(md5.Transform(nullptr, c.state), 0);
  EXPECT_EQ(md5.DigestFile(nullptr, digest), 0);
  EXPECT_EQ(md5.DigestFile("/nonexistent/none.bin", digest), 0);
  EXPECT_EQ(md5.MatchFile("/nonexistent/none.bin", digest, &match), 0);
}

TEST(Md5, InterfaceSlotsAndNoState) {
  // The one pointer is the table for the virtual calls. Anything kept between calls has to be in
  // the caller's Md5Context.
  static_assert(sizeof(CMd5) == sizeof(void*), "CMd5 has no data members");
  static_assert(sizeof(Md5Context) == 4 + 4 + 16 + 64 + 16);
  CMd5 impl;
  IMd5& md5 = impl;
  uint8_t a[16], b[16];
  // The digest taken through the interface has to equal the one taken on the object directly.
  md5.DigestBuffer("xyz", 3, a);
  impl.DigestBuffer("xyz", 3, b);
  EXPECT_EQ(Hex(a), Hex(b));
}

// The same stream through the pipeline, on its thread and on the caller's,
// in pieces that fall on, across and far past its slots and its ring, each
// overwritten once passed: the digest of the whole. A pipeline left without
// Final stops its thread.
TEST(Md5Pipeline, DigestsThePiecesPassedInOrderOnEitherThread) {
  constexpr size_t kSlot = Md5Pipeline::kSlotBytes, kRing = Md5Pipeline::kSlots * kSlot;
  std::vector<uint8_t> data(3 * kRing + 12345);
  uint32_t x = 1;
  // The byte comes from the higher bits of the generator, as the lowest bits of such a sequence
  // repeat after a few steps.
  for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  struct {
    const char* name;
    size_t length;
    // Pieces are cut to what is left: for 1000 bytes the list {7, 0, 163840} gives 7, 0 and 993.
    // The empty piece moves the list on but not the position.
    std::vector<size_t> pieces;  // repeated until the length is passed
  } cases[] = {
      {"nothing", 0, {1}},
      {"less than a slot", 1000, {7, 0, 163840}},
      {"a slot exactly", kSlot, {kSlot}},
      {"one more than a slot", kSlot + 1, {kSlot}},
      {"small pieces over the ring", data.size(), {163840, 1, 40 * 4096}},
      {"one piece larger than the ring", data.size(), {data.size()}},
      {"the ring and a piece", kRing + 3, {kRing}},
  };
  CMd5 md5;
  std::vector<uint8_t> scratch;
  for (const auto& c : cases) {
    uint8_t whole[16];
    md5.DigestBuffer(data.data(), c.length, whole);
    for (bool ahead : {false, true}) {
      for (bool final : {true, false}) {
        Md5Pipeline pipeline(ahead);
        // Asked to go ahead, the pipeline must really have its thread; otherwise both rounds would
        // test the inline path.
        EXPECT_EQ(pipeline.wentAhead(), ahead) << c.name;
        for (size_t at = 0, i = 0; at < c.length; ++i) {
          // As a proof does: the piece is changed in place as soon as it
          // has been passed.
          size_t n = std::min(c.pieces[i % c.pieces.size()], c.length - at);
          scratch.assign(data.begin() + at, data.begin() + at + n);
          pipeline.Update(scratch.data(), n);
          // Update may not keep a pointer to the piece, since it is overwritten here as soon as
          // the call returns. A late read would digest 0xEE bytes and give another result.
          std::fill(scratch.begin(), scratch.end(), 0xEE);
          at += n;
        }
        // Leaving the round here destroys the pipeline with data possibly still waiting. The
        // destructor has to end the thread, or the test would hang or abort.
        if (!final) continue;
        uint8_t digest[16];
        pipeline.Final(digest);
        EXPECT_EQ(Hex(digest), Hex(whole)) << c.name << (ahead ? " ahead" : " inline");
      }
    }
  }
}

}  // namespace
}  // namespace vorq
