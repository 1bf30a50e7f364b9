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
Outcome Apply(const Bytes& patch, const Bytes& source) {
  Outcome r;
  BinaryPatchLayout layout;
  if (!BinaryPatchReadHeader(ByteView(patch.data(), patch.size()), &layout, &r.why)) return r;
  r.created.resize(static_cast<size_t>(layout.newSize));
  r.ok = BinaryPatchApply(layout, ByteView(source.data(), source.size()),
                          MutableByteView(r.created.data(), r.created.size()), &r.why);
  return r;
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

}  // namespace
}  // namespace vorq
