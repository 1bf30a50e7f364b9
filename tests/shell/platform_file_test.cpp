#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "platform/file.h"
#include "support/test_support.h"

namespace vorq {
namespace {

using test::Bytes;
using test::TempDir;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  return b;
}

// A read fills what the file holds and leaves every other byte of the buffer
// as it was, in fresh memory and in memory that holds bytes already, from a
// start inside a page to an end inside another.
TEST(PlatformFile, ReadChangesNoByteOfTheBufferBeyondWhatItBrings) {
  TempDir dir;
  const Bytes content = Pattern(3 * 4096 + 123, 11);
  test::WriteFileBytes(dir / L"f.bin", content);
  constexpr size_t kRoom = 8 * 4096;
  constexpr size_t kStart = 1000;  // the read's buffer starts inside the first page
  const size_t asked = kRoom - kStart - 77;
  for (bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "fresh memory" : "memory with bytes");
    auto* room = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, kRoom, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(room, nullptr);
    const Bytes before = fresh ? Bytes(kRoom, 0) : Pattern(kRoom, 200);
    if (!fresh) std::memcpy(room, before.data(), kRoom);
    platform::File file;
    ASSERT_TRUE(file.Open((dir / L"f.bin").c_str(), platform::FileAccess::kRead,
                          platform::FileCreate::kOpenExisting));
    size_t got = 0;
    ASSERT_TRUE(file.Read(room + kStart, asked, &got));
    EXPECT_EQ(got, content.size());
    EXPECT_EQ(std::memcmp(room + kStart, content.data(), content.size()), 0);
    EXPECT_EQ(std::memcmp(room, before.data(), kStart), 0);
    const size_t after = kStart + content.size();
    EXPECT_EQ(std::memcmp(room + after, before.data() + after, kRoom - after), 0);
    file.Close();
    VirtualFree(room, 0, MEM_RELEASE);
  }
}

}  // namespace
}  // namespace vorq
