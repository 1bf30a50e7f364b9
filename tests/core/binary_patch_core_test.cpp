#include "component/binary_patch_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "binary_patch_pack.h"

namespace vorq {
namespace {

using pack::Bytes;
using Failure = BinaryPatchFailure;
using T = pack::BinaryPatchTriple;

// The fixture cases that the build made with bsdiff and bspatch.
const char* const kPeerCases[] = {"identical", "edited",  "text",         "grown",
                                  "shrunk",    "swapped", "from_one_byte"};

Bytes ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VORQ_BSDIFF_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  bool ok = false;
  Failure why = Failure::kNone;
  Bytes created;
};

// Applies a patch the way the file operation does: header, a buffer of N
// bytes, the patch.
Outcome ApplyWith(const Bytes& patch, const Bytes& source, BinaryPatchDecode decode) {
  Outcome r;
  BinaryPatchLayout layout;
  if (!BinaryPatchReadHeader(ByteView(patch.data(), patch.size()), &layout, &r.why)) return r;
  r.created.resize(static_cast<size_t>(layout.newSize));
  r.ok = BinaryPatchApply(layout, ByteView(source.data(), source.size()),
                          MutableByteView(r.created.data(), r.created.size()), &r.why, decode);
  return r;
}

// Decoding the streams ahead on threads of their own gives what decoding
// them on one thread gives: the same result, the same failure, the same
// bytes.
Outcome Apply(const Bytes& patch, const Bytes& source) {
  Outcome one = ApplyWith(patch, source, BinaryPatchDecode::kInline);
  Outcome ahead = ApplyWith(patch, source, BinaryPatchDecode::kAhead);
  EXPECT_EQ(ahead.ok, one.ok);
  EXPECT_EQ(int(ahead.why), int(one.why));
  if (one.ok) EXPECT_TRUE(ahead.created == one.created);
  return one;
}

TEST(BinaryPatchCore, AppliesBsdiffPatchesAsBspatchDoes) {
  for (const char* name : kPeerCases) {
    std::string dir = std::string(name) + "/";
    Bytes old = ReadFixture(dir + "old.bin");
    Bytes patch = ReadFixture(dir + "patch.bin");
    Bytes peer = ReadFixture(dir + "bspatch.bin");
    ASSERT_FALSE(patch.empty()) << name;
    ASSERT_FALSE(peer.empty()) << name;
    Outcome r = Apply(patch, old);
    EXPECT_TRUE(r.ok) << name << " failed with " << int(r.why);
    EXPECT_TRUE(r.created == peer) << name;
    EXPECT_TRUE(r.created == ReadFixture(dir + "new.bin")) << name;
  }
}

TEST(BinaryPatchCore, NumbersAreSignMagnitudeWithinSigned32Bits) {
  struct Case {
    uint8_t bytes[8];
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, true, 0},
      {{0, 0, 0, 0, 0, 0, 0, 0x80}, true, 0},  // minus zero
      {{1, 0, 0, 0, 0, 0, 0, 0}, true, 1},
      {{1, 0, 0, 0, 0, 0, 0, 0x80}, true, -1},
      {{0x34, 0x12, 0, 0, 0, 0, 0, 0}, true, 0x1234},
      {{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, true, INT32_MAX},
      {{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80}, true, -INT32_MAX},
      {{0, 0, 0, 0x80, 0, 0, 0, 0}, false, 0},     // 2^31
      {{0, 0, 0, 0x80, 0, 0, 0, 0x80}, false, 0},  // -2^31
      {{0, 0, 0, 0, 1, 0, 0, 0}, false, 0},        // 2^32: no wrap to 0
      {{0, 0, 0, 0, 0, 0, 0, 0x01}, false, 0},     // magnitude bits of byte 7
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
  };
  for (const Case& c : cases) {
    SignMagnitude64 field;
    std::copy(std::begin(c.bytes), std::end(c.bytes), field.bytes);
    int32_t value = 12345;
    EXPECT_EQ(field.Get(&value), c.ok) << int(c.bytes[0]) << " " << int(c.bytes[7]);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
      SignMagnitude64 back;
      back.Set(c.value);
      int32_t again = 0;
      EXPECT_TRUE(back.Get(&again));
      EXPECT_EQ(again, c.value);
    }
  }
}

// Runs before the start and past the end of the source add nothing to the
// difference bytes there; zero-length copies after the extra stream ended
// ask nothing of it.
TEST(BinaryPatchCore, OldBytesOutsideTheSourceAddNothing) {
  Bytes source = {10, 20, 30, 40, 50, 60, 70, 80};
  Bytes difference(14, 1);
  Bytes patch =
      pack::BuildBinaryPatch({T{4, 0, -6}, T{6, 2, 2}, T{4, 0, 0}}, difference, {0xAA, 0xBB}, 16);
  Outcome r = Apply(patch, source);
  ASSERT_TRUE(r.ok) << int(r.why);
  EXPECT_EQ(r.created, (Bytes{11, 21, 31, 41, 1, 1, 11, 21, 31, 41, 0xAA, 0xBB, 71, 81, 1, 1}));

  // Far outside on either side, with no old file at all, and with several
  // copies of nothing after the extra stream's only bytes.
  r = Apply(pack::BuildBinaryPatch({T{2, 1, -1000000}, T{2, 0, 2000000}, T{2, 0, 0}}, Bytes(6, 5),
                                   {9}, 7),
            source);
  ASSERT_TRUE(r.ok) << int(r.why);
  EXPECT_EQ(r.created, (Bytes{15, 25, 9, 5, 5, 5, 5}));
  r = Apply(pack::BuildBinaryPatch({T{3, 0, 0}}, {1, 2, 3}, {}, 3), {});
  ASSERT_TRUE(r.ok) << int(r.why);
  EXPECT_EQ(r.created, (Bytes{1, 2, 3}));
}

TEST(BinaryPatchCore, RefusesDamagedAndHostilePatches) {
  const Bytes source = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes good = pack::BuildBinaryPatch({T{8, 2, 0}}, Bytes(8, 0), {7, 7}, 10);
  ASSERT_TRUE(Apply(good, source).ok);

  const Bytes control = pack::Bzip2(pack::BinaryPatchControl({T{8, 2, 0}}));
  const Bytes diff = pack::Bzip2(Bytes(8, 0));
  const Bytes extra = pack::Bzip2({7, 7});
  const int64_t P = static_cast<int64_t>(control.size());
  const int64_t Q = static_cast<int64_t>(diff.size());
  auto assemble = [&](int64_t p, int64_t q, int64_t n) {
    return pack::AssembleBinaryPatch(p, q, n, control, diff, extra);
  };
  Bytes badMagic = good;
  badMagic[7] = '1';
  Bytes flippedControl = good;  // a bit of the first block's data
  flippedControl[32 + 20] ^= 0x10;
  Bytes flippedDifference = good;
  flippedDifference[32 + P + 20] ^= 0x10;
  Bytes notBzip2 = good;
  notBzip2[32] = 'X';
  const Bytes truncatedControl(good.begin(), good.begin() + 32 + P / 2);
  const Bytes truncatedExtra(good.begin(), good.end() - static_cast<int64_t>(extra.size() / 2));
  Bytes partTriple = pack::BinaryPatchControl({T{8, 2, 0}});
  partTriple.resize(20);
  const Bytes partControl = pack::Bzip2(partTriple);

  struct Case {
    const char* what;
    Bytes patch;
    Failure why;
  };
  const Case cases[] = {
      {"empty", {}, Failure::kShortHeader},
      {"31 bytes", Bytes(good.begin(), good.begin() + 31), Failure::kShortHeader},
      {"bad magic", badMagic, Failure::kBadMagic},
      {"N = 0", assemble(P, Q, 0), Failure::kHeaderOutOfRange},
      {"N negative", assemble(P, Q, -10), Failure::kHeaderOutOfRange},
      {"N of 2^31", assemble(P, Q, int64_t{1} << 31), Failure::kHeaderOutOfRange},
      {"P negative", assemble(-P, Q, 10), Failure::kHeaderOutOfRange},
      {"Q negative", assemble(P, -Q, 10), Failure::kHeaderOutOfRange},
      {"P of 2^32 + P", assemble((int64_t{1} << 32) + P, Q, 10), Failure::kHeaderOutOfRange},
      {"P + Q past the end", assemble(P, Q + static_cast<int64_t>(extra.size()) + 1, 10),
       Failure::kHeaderOutOfRange},
      {"P + Q at the end", assemble(P, Q + static_cast<int64_t>(extra.size()), 10),
       Failure::kExtraStream},
      {"add past N", pack::BuildBinaryPatch({T{11, 0, 0}}, Bytes(11, 0), {}, 10),
       Failure::kAddOutOfRange},
      {"add negative", pack::BuildBinaryPatch({T{-1, 0, 0}}, {}, {}, 10), Failure::kAddOutOfRange},
      {"copy past N", pack::BuildBinaryPatch({T{8, 3, 0}}, Bytes(8, 0), {1, 2, 3}, 10),
       Failure::kCopyOutOfRange},
      {"copy negative", pack::BuildBinaryPatch({T{8, -2, 0}}, Bytes(8, 0), {}, 10),
       Failure::kCopyOutOfRange},
      {"control ends before N", pack::BuildBinaryPatch({T{8, 0, 0}}, Bytes(8, 0), {}, 10),
       Failure::kControlStream},
      {"control ends inside a triple",
       pack::AssembleBinaryPatch(static_cast<int64_t>(partControl.size()), Q, 10, partControl, diff,
                                 extra),
       Failure::kControlStream},
      {"control number of 2^31", pack::BuildBinaryPatch({T{int64_t{1} << 31, 0, 0}}, {}, {}, 10),
       Failure::kControlValue},
      {"control seeks below 32 bits",
       pack::BuildBinaryPatch({T{1, 0, -INT32_MAX}, T{1, 0, -INT32_MAX}}, {0, 0}, {}, 10),
       Failure::kSeekOutOfRange},
      {"control seeks above 32 bits",
       pack::BuildBinaryPatch({T{1, 0, INT32_MAX}, T{1, 0, 0}}, {0, 0}, {}, 10),
       Failure::kSeekOutOfRange},
      {"difference shorter than the add",
       pack::BuildBinaryPatch({T{8, 2, 0}}, Bytes(7, 0), {7, 7}, 10), Failure::kDifferenceStream},
      {"extra shorter than the copy", pack::BuildBinaryPatch({T{8, 2, 0}}, Bytes(8, 0), {7}, 10),
       Failure::kExtraStream},
      {"control not bzip2", notBzip2, Failure::kControlStream},
      {"control damaged", flippedControl, Failure::kControlStream},
      {"difference damaged", flippedDifference, Failure::kDifferenceStream},
      {"control truncated", truncatedControl, Failure::kHeaderOutOfRange},
      {"extra truncated", truncatedExtra, Failure::kExtraStream},
  };
  for (const Case& c : cases) {
    Outcome r = Apply(c.patch, source);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(int(r.why), int(c.why)) << c.what;
  }

  // The control stream cut short while the other two still follow it.
  Bytes cut = pack::AssembleBinaryPatch(
      P / 2, Q, 10, Bytes(control.begin(), control.begin() + P / 2), diff, extra);
  Outcome r = Apply(cut, source);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(int(r.why), int(Failure::kControlStream));

  // A view of the wrong size is refused before anything is written.
  BinaryPatchLayout layout;
  ASSERT_TRUE(BinaryPatchReadHeader(ByteView(good.data(), good.size()), &layout, nullptr));
  Bytes small(9, 0xEE);
  Failure why = Failure::kNone;
  EXPECT_FALSE(BinaryPatchApply(layout, ByteView(source.data(), source.size()),
                                MutableByteView(small.data(), small.size()), &why));
  EXPECT_EQ(int(why), int(Failure::kTargetSize));
  EXPECT_EQ(small, Bytes(9, 0xEE));
}

// A header alone must not make the caller allocate: N above what the caller
// knows of the file to produce is refused before any buffer exists.
TEST(BinaryPatchCore, ANewSizeAboveTheCallersLimitIsRefusedByTheHeader) {
  // "BSDIFF40", P = 0, Q = 0, N = 2^31 - 1.
  const Bytes huge = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0', 0,    0,    0,    0,    0, 0, 0, 0,
                      0,   0,   0,   0,   0,   0,   0,   0,   0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0};
  BinaryPatchLayout layout;
  Failure why = Failure::kNone;
  EXPECT_FALSE(BinaryPatchReadHeader(ByteView(huge.data(), huge.size()), &layout, &why, 4096));
  EXPECT_EQ(int(why), int(Failure::kNewSizeAboveLimit));
  // Without a limit of the caller's the header itself is in range.
  EXPECT_TRUE(BinaryPatchReadHeader(ByteView(huge.data(), huge.size()), &layout, &why));
  EXPECT_EQ(layout.newSize, INT32_MAX);

  // The limit is inclusive: a patch making exactly that many bytes is taken.
  Bytes source(10, 1);
  Bytes patch = pack::BuildBinaryPatch({T{10, 0, 0}}, Bytes(10, 2), {}, 10);
  EXPECT_TRUE(BinaryPatchReadHeader(ByteView(patch.data(), patch.size()), &layout, &why, 10));
  EXPECT_FALSE(BinaryPatchReadHeader(ByteView(patch.data(), patch.size()), &layout, &why, 9));
  EXPECT_EQ(int(why), int(Failure::kNewSizeAboveLimit));
}

// Every cut and every flipped bit of a real patch fails or gives a file of N
// bytes, and nothing reads or writes outside the buffers (the sanitizers
// watch). A cut before the extra stream and a flip in the header always
// fail. A stream is read only as far as the control triples ask, so a damaged
// stream that decodes to more bytes than asked for may pass unnoticed: the
// size and digest checks of the package catch the file it makes.
TEST(BinaryPatchCore, EveryCutOrFlipOfARealPatchFailsCleanly) {
  Bytes old = ReadFixture("text/old.bin");
  Bytes patch = ReadFixture("text/patch.bin");
  BinaryPatchLayout layout;
  ASSERT_TRUE(BinaryPatchReadHeader(ByteView(patch.data(), patch.size()), &layout, nullptr));
  ASSERT_TRUE(Apply(patch, old).ok);
  for (size_t length = 0; length < layout.extraOffset; ++length) {
    EXPECT_FALSE(Apply(Bytes(patch.begin(), patch.begin() + length), old).ok)
        << "cut at " << length;
  }
  for (size_t length = layout.extraOffset; length < patch.size(); ++length) {
    Outcome r = Apply(Bytes(patch.begin(), patch.begin() + length), old);
    if (r.ok) EXPECT_EQ(r.created.size(), size_t(layout.newSize)) << "cut at " << length;
  }
  for (size_t at = 0; at < patch.size(); ++at) {
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}}) {
      Bytes damaged = patch;
      damaged[at] ^= mask;
      Outcome r = Apply(damaged, old);
      if (at < sizeof(BinaryPatchHeader)) EXPECT_FALSE(r.ok) << "flip at " << at;
    }
  }
}

// Pseudo-random bytes, which bzip2 cannot shorten: its blocks then hold
// 899,981 bytes each at level 9.
Bytes Noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& v : b) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>(seed >> 23);
  }
  return b;
}
constexpr int64_t kBlockBytes = 899981;

// The bit at which the block after the first begins in a bzip2 stream: its
// 48-bit magic, at any bit offset.
size_t SecondBlockBit(const Bytes& stream) {
  const uint64_t magic = 0x314159265359;
  uint64_t window = 0;
  int seen = 0;
  for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
    window = ((window << 1) | ((stream[bit / 8] >> (7 - bit % 8)) & 1)) & ((uint64_t{1} << 48) - 1);
    if (bit >= 47 && window == magic && ++seen == 2) return bit - 47;
  }
  ADD_FAILURE() << "no second block";
  return 0;
}

// Runs longer than the pieces in which they are decoded and handed on, over
// streams of several blocks, with runs that end exactly at a block's end and
// seeks back and forth.
TEST(BinaryPatchCore, LongRunsOverStreamsOfSeveralBlocks) {
  const Bytes old = Noise(3 << 20, 1);
  const Bytes difference = Noise(2 * kBlockBytes + 700000, 2);
  const Bytes extra = Noise(kBlockBytes + 300000, 3);
  const std::vector<T> triples = {{kBlockBytes, 0, 0},
                                  {1, 0, -400000},
                                  {int64_t(difference.size()) - kBlockBytes - 1 - 5000, 1, 100},
                                  {5000, int64_t(extra.size()) - 1, -(int64_t{1} << 22)}};
  int64_t newSize = int64_t(difference.size() + extra.size());
  Bytes patch = pack::BuildBinaryPatch(triples, difference, extra, newSize);
  Outcome r = Apply(patch, old);
  ASSERT_TRUE(r.ok) << int(r.why);
  // The same bytes worked out directly from the triples.
  Bytes expected;
  int64_t oldPos = 0;
  size_t d = 0, e = 0;
  for (const T& t : triples) {
    for (int64_t i = 0; i < t.add; ++i, ++oldPos) {
      uint8_t o = oldPos >= 0 && oldPos < int64_t(old.size()) ? old[oldPos] : 0;
      expected.push_back(static_cast<uint8_t>(difference[d++] + o));
    }
    for (int64_t i = 0; i < t.copy; ++i) expected.push_back(extra[e++]);
    oldPos += t.seek;
  }
  EXPECT_TRUE(r.created == expected);

  // The file operation's way: the streams decode ahead while the caller
  // waits, and the new file comes out in order in pieces of at least 1 MiB.
  struct Pieces : BinaryPatchSink {
    Bytes all;
    std::vector<size_t> sizes;
    size_t refuseAt = SIZE_MAX;
    bool Put(const uint8_t* data, size_t length) override {
      if (sizes.size() == refuseAt) return false;
      all.insert(all.end(), data, data + length);
      sizes.push_back(length);
      return true;
    }
  };
  BinaryPatchLayout layout;
  ASSERT_TRUE(BinaryPatchReadHeader(ByteView(patch.data(), patch.size()), &layout, nullptr));
  for (size_t refuseAt : {SIZE_MAX, size_t{1}}) {
    Bytes created(static_cast<size_t>(newSize));
    Pieces pieces;
    pieces.refuseAt = refuseAt;
    BinaryPatchRun run(layout, MutableByteView(created.data(), created.size()));
    EXPECT_TRUE(run.decodedAhead());
    run.AwaitStreams();
    Failure why = Failure::kNone;
    bool ok = run.Apply(ByteView(old.data(), old.size()), &pieces, &why);
    if (refuseAt == SIZE_MAX) {
      ASSERT_TRUE(ok) << int(why);
      EXPECT_TRUE(pieces.all == expected);
      ASSERT_GE(pieces.sizes.size(), 2u);
      for (size_t i = 0; i + 1 < pieces.sizes.size(); ++i) EXPECT_GE(pieces.sizes[i], 1u << 20);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(int(why), int(Failure::kOutputRefused));
    }
  }
  BinaryPatchRun one(layout, MutableByteView(r.created.data(), r.created.size()),
                     BinaryPatchDecode::kInline);
  EXPECT_FALSE(one.decodedAhead());
}

// A stream is read in exactly the windows the runs ask for, and libbz2 does
// some of a window's work only when the window ends at a block's end: it
// checks the block and reads on into the next. So a patch that needs no
// byte of a damaged second block still fails when its last run ends where
// the first block ends, while a stream cut short inside that second block
// does not make it fail. Decoding ahead must give the same answers.
TEST(BinaryPatchCore, DamageAfterTheBytesARunNeedsGivesWhatOneThreadGives) {
  const Bytes data = Noise(kBlockBytes + 50000, 4);
  const Bytes stream = pack::Bzip2(data);
  const size_t second = SecondBlockBit(stream);
  ASSERT_GT(second, 0u);
  auto damaged = [&](size_t bit) {
    Bytes b = stream;
    b[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    return b;
  };
  const Bytes control = pack::Bzip2(pack::BinaryPatchControl({T{kBlockBytes, 0, 0}}));
  const Bytes copyControl = pack::Bzip2(pack::BinaryPatchControl({T{0, kBlockBytes, 0}}));
  const Bytes none = pack::Bzip2({});
  auto asDifference = [&](const Bytes& s) {
    return pack::AssembleBinaryPatch(int64_t(control.size()), int64_t(s.size()), kBlockBytes,
                                     control, s, none);
  };
  auto asExtra = [&](const Bytes& s) {
    return pack::AssembleBinaryPatch(int64_t(copyControl.size()), int64_t(none.size()), kBlockBytes,
                                     copyControl, none, s);
  };
  struct Case {
    const char* what;
    Bytes patch;
    bool ok;
    Failure why;
  };
  const Case cases[] = {
      {"difference whole", asDifference(stream), true, Failure::kNone},
      {"difference, second block's magic damaged", asDifference(damaged(second + 10)), false,
       Failure::kDifferenceStream},
      {"difference, second block's data damaged", asDifference(damaged(second + 48 + 32 + 600)),
       false, Failure::kDifferenceStream},
      {"difference, first block's check damaged", asDifference(damaged(4 * 8 + 48 + 5)), false,
       Failure::kDifferenceStream},
      {"extra whole", asExtra(stream), true, Failure::kNone},
      {"extra, second block's magic damaged", asExtra(damaged(second + 10)), false,
       Failure::kExtraStream},
      {"extra cut inside the second block",
       [&] {
         Bytes p = asExtra(stream);
         p.resize(p.size() - stream.size() + second / 8 + 200);
         return p;
       }(),
       true, Failure::kNone},
      {"extra cut inside the first block",
       [&] {
         Bytes p = asExtra(stream);
         p.resize(p.size() - stream.size() + second / 8 - 200);
         return p;
       }(),
       false, Failure::kExtraStream},
  };
  for (const Case& c : cases) {
    Outcome r = Apply(c.patch, {});
    EXPECT_EQ(r.ok, c.ok) << c.what;
    EXPECT_EQ(int(r.why), int(c.why)) << c.what;
    if (r.ok) EXPECT_TRUE(r.created == Bytes(data.begin(), data.begin() + kBlockBytes)) << c.what;
  }
}

}  // namespace
}  // namespace vorq
