// The binary patch of a plain file and the base merge strategy over real
// files.

#include "component/binary_patch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "binary_patch_pack.h"
#include "common/status.h"
#include "component/merge_strategy.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;
using T = pack::BinaryPatchTriple;

// The fixture cases that the build made with bsdiff and bspatch.
const wchar_t* const kPeerCases[] = {L"identical", L"edited",  L"text",         L"grown",
                                     L"shrunk",    L"swapped", L"from_one_byte"};

// The expected bytes come from bspatch itself, so agreement here means the patch format is read as
// that tool reads it, not merely as the test packer writes it.
TEST(CMergeUpdate, AppliesBsdiffPatchesAsBspatchDoes) {
  TempDir dir;
  std::wstring data = test::ProgramFolder() + L"\\testdata\\bsdiff\\";
  for (const wchar_t* name : kPeerCases) {
    std::wstring source = data + name + L"\\old.bin";
    Bytes patch = test::ReadFileBytes(data + name + L"\\patch.bin");
    Bytes peer = test::ReadFileBytes(data + name + L"\\bspatch.bin");
    // Empty fixtures would make the comparison below meaningless, so they stop the test.
    ASSERT_FALSE(patch.empty()) << test::Narrow(name);
    ASSERT_FALSE(peer.empty()) << test::Narrow(name);
    // A longer file already at the target is replaced, not overlaid.
    std::wstring target = dir / (std::wstring(name) + L".new");
    test::WriteFileBytes(target, Bytes(1300000, 0x5A));
    std::unique_ptr<CMergeUpdate> strategy = std::make_unique<CMergeUpdate>();
    unsigned status = 0xDEADBEEF;
    EXPECT_TRUE(strategy->Merge(source.c_str(), 260, target.c_str(), 260, patch.data(),
                                static_cast<uint32_t>(patch.size()), &status))
        << test::Narrow(name);
    EXPECT_EQ(status, 0u);
    // Comparing inside EXPECT_TRUE makes a mismatch print the case name and not the whole buffers.
    EXPECT_TRUE(test::ReadFileBytes(target) == peer) << test::Narrow(name);
  }
}

// Each bad patch is tried twice: over an existing target, which must keep its bytes, and towards a
// missing one, which must not appear.
TEST(CMergeUpdate, AFailedPatchLeavesTheTargetAsItWas) {
  TempDir dir;
  std::wstring source = dir / L"old.bin", target = dir / L"new.bin", absent = dir / L"none.bin";
  test::WriteFileBytes(source, {1, 2, 3, 4, 5, 6, 7, 8});
  const Bytes kept = {'k', 'e', 'e', 'p'};
  test::WriteFileBytes(target, kept);
  // A triple gives the bytes to add to the old file, the bytes to copy from the extra stream and
  // the seek in the old file. Here 8 old bytes each grow by 1 and two 7s follow, making 10 bytes.
  Bytes good = pack::BuildBinaryPatch({T{8, 2, 0}}, Bytes(8, 1), {7, 7}, 10);
  Bytes badMagic = good;
  badMagic[0] = 'b';
  Bytes damagedExtra = good;
  // The extra stream is the last of the three in a patch, so a byte near the end falls in it.
  damagedExtra[damagedExtra.size() - 20] ^= 0x40;

  struct Case {
    const char* what;
    Bytes patch;
  };
  // The first case is one byte short of the 32 byte patch header. The add case asks for 11 bytes
  // where the new file has 10, and the control case produces 8 of 10 and then has no triple left.
  const Case cases[] = {
      {"31 bytes", Bytes(good.begin(), good.begin() + 31)},
      {"bad magic", badMagic},
      {"N = 0", pack::BuildBinaryPatch({T{8, 2, 0}}, Bytes(8, 1), {7, 7}, 0)},
      {"add past N", pack::BuildBinaryPatch({T{11, 0, 0}}, Bytes(11, 1), {}, 10)},
      {"control ends before N", pack::BuildBinaryPatch({T{8, 0, 0}}, Bytes(8, 1), {}, 10)},
      {"extra damaged", damagedExtra},
  };
  CMergeUpdate strategy;
  for (const Case& c : cases) {
    unsigned status = 0xDEADBEEF;
    EXPECT_FALSE(strategy.Merge(source.c_str(), 260, target.c_str(), 260, c.patch.data(),
                                static_cast<uint32_t>(c.patch.size()), &status))
        << c.what;
    // The strategy sets the status to 0 even when the patch fails, so callers must go by the
    // return value and not by the status.
    EXPECT_EQ(status, 0u) << c.what;
    EXPECT_EQ(test::ReadFileBytes(target), kept) << c.what;
    EXPECT_FALSE(ApplyBinaryPatch(source.c_str(), absent.c_str(), c.patch.data(),
                                  static_cast<uint32_t>(c.patch.size())))
        << c.what;
    EXPECT_FALSE(test::Exists(absent)) << c.what;
    // Nothing of the new file is left beside the target.
    EXPECT_EQ(test::ListFolder(dir.path()).size(), 2u) << c.what;
  }

  // No source file, no folder for the target, null arguments.
  uint32_t length = static_cast<uint32_t>(good.size());
  EXPECT_FALSE(ApplyBinaryPatch(absent.c_str(), target.c_str(), good.data(), length));
  EXPECT_EQ(test::ReadFileBytes(target), kept);
  std::wstring noFolder = dir / L"missing\\new.bin";
  EXPECT_FALSE(ApplyBinaryPatch(source.c_str(), noFolder.c_str(), good.data(), length));
  EXPECT_FALSE(ApplyBinaryPatch(nullptr, target.c_str(), good.data(), length));
  EXPECT_FALSE(ApplyBinaryPatch(source.c_str(), nullptr, good.data(), length));
  EXPECT_FALSE(ApplyBinaryPatch(source.c_str(), target.c_str(), nullptr, length));
  EXPECT_EQ(test::ReadFileBytes(target), kept);

  // The same patch, whole, replaces the file.
  unsigned status = 0xDEADBEEF;
  EXPECT_TRUE(
      strategy.Merge(source.c_str(), 260, target.c_str(), 260, good.data(), length, &status));
  EXPECT_EQ(status, 0u);
  // Old bytes 1 to 8 plus 1 give 2 to 9, then come the two extra bytes. The same strategy object
  // did this after all the failures above, so it carries nothing over from them.
  EXPECT_EQ(test::ReadFileBytes(target), (Bytes{2, 3, 4, 5, 6, 7, 8, 9, 7, 7}));
}

// A file of several MiB, whose streams decode on threads of their own and
// whose new file is written in pieces, comes out as the patch makes it; a
// damaged one leaves the target and nothing else.
TEST(CMergeUpdate, ALargeFileIsPatchedWhole) {
  TempDir dir;
  std::wstring source = dir / L"old.bin", target = dir / L"new.bin";
  Bytes old(5 << 20);
  // The term i * 7 repeats every 256 bytes, so on its own a skip of 4096 would land on equal
  // bytes. Adding i >> 12 makes neighbouring 4096 byte blocks differ, and a wrong seek shows.
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  test::WriteFileBytes(source, old);
  Bytes difference(old.size() - 4096, 1);
  Bytes extra(300000, 0x42);
  const int64_t newSize = static_cast<int64_t>(difference.size() + extra.size());
  // The first triple adds 2097152 bytes, inserts 300000 and skips 4096 old bytes. The second adds
  // the other 3141632, ending exactly at the old file's end: 2097152 + 4096 + 3141632 = 5242880.
  // The new size is 5538784.
  Bytes patch =
      pack::BuildBinaryPatch({T{2 << 20, static_cast<int64_t>(extra.size()), 4096},
                              T{static_cast<int64_t>(difference.size()) - (2 << 20), 0, 0}},
                             difference, extra, newSize);
  Bytes expected;
  for (size_t i = 0; i < size_t{2} << 20; ++i) expected.push_back(static_cast<uint8_t>(old[i] + 1));
  expected.insert(expected.end(), extra.begin(), extra.end());
  // The old file is taken up again 4096 bytes further on, after the seek of the first triple.
  for (size_t i = (size_t{2} << 20) + 4096; i < old.size(); ++i)
    expected.push_back(static_cast<uint8_t>(old[i] + 1));
  ASSERT_TRUE(ApplyBinaryPatch(source.c_str(), target.c_str(), patch.data(),
                               static_cast<uint32_t>(patch.size())));
  EXPECT_TRUE(test::ReadFileBytes(target) == expected);

  Bytes damaged = patch;
  damaged[damaged.size() - 40] ^= 0x08;  // the extra stream
  EXPECT_FALSE(ApplyBinaryPatch(source.c_str(), target.c_str(), damaged.data(),
                                static_cast<uint32_t>(damaged.size())));
  // The target still holds the result of the good patch, so the damage was noticed before the
  // target was replaced.
  EXPECT_TRUE(test::ReadFileBytes(target) == expected);
  EXPECT_EQ(test::ListFolder(dir.path()).size(), 2u);
}

}  // namespace
}  // namespace vorq
