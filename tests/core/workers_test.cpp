// The threads that work beside the calling thread.

#include "common/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace vorq {

TEST(WorkerGroup, EveryTaskRunsOnceAndTheOnesBeyondTheGroupRunOnTheCallingThread) {
  std::atomic<int> ran[kMaxWorkers + 3] = {};
  std::atomic<int> here{0};
  const std::thread::id caller = std::this_thread::get_id();
  {
    WorkerGroup group;
    for (auto& r : ran)
      group.Run([&r, &here, caller] {
        ++r;
        if (std::this_thread::get_id() == caller) ++here;
      });
    EXPECT_LE(group.started(), size_t{kMaxWorkers});
    // A full group starts nothing more: the last three ran here, at once.
    EXPECT_GE(here.load(), 3);
    EXPECT_EQ(here.load() + static_cast<int>(group.started()), static_cast<int>(kMaxWorkers + 3));
  }
  for (auto& r : ran) EXPECT_EQ(r.load(), 1);
  EXPECT_GE(WorkerLimit(), 1u);
  EXPECT_LE(WorkerLimit(), kMaxWorkers);
}

TEST(TouchPagesInParallel, LeavesMemoryWritableAndTouchesNothingBeyondIt) {
  // A guard word on either side; every size from none to many workers' worth.
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{4097}, kTouchPagesFrom - 1, kTouchPagesFrom * 2 + 5}) {
    std::vector<uint8_t> memory(size + 16, 0xA5);
    TouchPagesInParallel(memory.data() + 8, size);
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(memory[i], 0xA5) << size;
      EXPECT_EQ(memory[size + 8 + i], 0xA5) << size;
    }
  }
}

}  // namespace vorq
