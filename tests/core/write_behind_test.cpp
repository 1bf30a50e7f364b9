#include "common/write_behind.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vorq {
namespace {

// The flushes a writer's file received, and what had been written at each.
struct Flushes {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  const uint64_t* written = nullptr;
  uint64_t lastSeen = 0;

  static void Flush(void* context) {
    auto* f = static_cast<Flushes*>(context);
    std::lock_guard<std::mutex> lock(f->mutex);
    ++f->count;
    f->lastSeen = *f->written;
    f->changed.notify_all();
  }
  void AwaitCount(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return count >= n; });
  }
};

TEST(WriteBehind, AShortFileIsLeftToItsWritersFlush) {
  Flushes flushes;
  uint64_t written = 0;
  flushes.written = &written;
  WriteBehind behind(WriteBehind::kFrom - 1, Flushes::Flush, &flushes);
  EXPECT_FALSE(behind.wentAhead());
  for (int i = 1; i <= 4; ++i) behind.Written(written = i * WriteBehind::kStretch);
  behind.Stop();
  EXPECT_EQ(flushes.count, 0);
}

// Each stretch written wakes the thread, which flushes what is there by
// then; after Stop none runs, and Stop may come again.
TEST(WriteBehind, ALargeFileIsFlushedAStretchAtATimeUntilStop) {
  Flushes flushes;
  uint64_t written = 0;
  flushes.written = &written;
  WriteBehind behind(4 * WriteBehind::kFrom, Flushes::Flush, &flushes);
  ASSERT_TRUE(behind.wentAhead());
  for (int stretch = 1; stretch <= 3; ++stretch) {
    {
      std::lock_guard<std::mutex> lock(flushes.mutex);
      written = stretch * WriteBehind::kStretch;
    }
    behind.Written(written);
    flushes.AwaitCount(stretch);
    std::lock_guard<std::mutex> lock(flushes.mutex);
    EXPECT_EQ(flushes.lastSeen, written);
  }
  behind.Written(written + WriteBehind::kStretch - 1);  // less than a stretch more
  behind.Stop();
  behind.Stop();
  EXPECT_EQ(flushes.count, 3);
}

}  // namespace
}  // namespace vorq
