// The threads that work beside the calling thread.

#include "common/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// The caller fills the memory block by block, each after Ready: nothing it
// wrote is touched by the mapping, nothing beyond the memory is, and Ready
// returns whether the workers or the caller map the pieces, after Stop too.
TEST(PageMapper, NeverTouchesWhatTheCallerWroteNorBeyondTheMemory) {
  struct Case {
    size_t size;
    unsigned workers;
    size_t stopAt;  // Stop once this much is filled (the whole: never)
  } cases[] = {
      {0, 8, 0},
      {4097, 8, 4097},
      {kTouchPagesFrom - 1, 8, kTouchPagesFrom - 1},
      {kTouchPagesFrom * 2 + 5, 1, kTouchPagesFrom * 2 + 5},  // left as it is
      {kTouchPagesFrom * 2 + 5, 2, kTouchPagesFrom * 2 + 5},
      {kTouchPagesFrom * 2 + 5, kMaxWorkers, kTouchPagesFrom * 2 + 5},
      {kTouchPagesFrom * 2 + 5, kMaxWorkers, kTouchPagesFrom / 3},
      {kTouchPagesFrom * 2 + 5, kMaxWorkers, 0},
  };
  constexpr size_t kBlock = 163840 + 40;  // not a whole number of pages
  for (const Case& c : cases) {
    std::vector<uint8_t> memory(c.size + 16, 0xA5);
    uint8_t* at = memory.data() + 8;
    PageMapper mapper;
    mapper.Start(at, c.size, c.workers);
    for (size_t done = 0; done < c.size;) {
      if (done >= c.stopAt) mapper.Stop();
      const size_t n = c.size - done < kBlock ? c.size - done : kBlock;
      mapper.Ready(at + done + n);
      for (size_t i = 0; i < n; ++i) at[done + i] = static_cast<uint8_t>((done + i) % 251 + 1);
      done += n;
    }
    mapper.Stop();
    size_t wrong = 0;
    for (size_t i = 0; i < c.size; ++i) wrong += at[i] != static_cast<uint8_t>(i % 251 + 1);
    EXPECT_EQ(wrong, 0u) << c.size << " on " << c.workers << ", stopped at " << c.stopAt;
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(memory[i], 0xA5) << c.size;
      EXPECT_EQ(memory[c.size + 8 + i], 0xA5) << c.size;
    }
  }
}

// Every run ends before RunBeside returns; the workers are started while
// there is work left, and where there is none the calling thread's is the
// only run.
TEST(RunBeside, EveryRunEndsBeforeItReturns) {
  for (unsigned threads : {0u, 1u, 2u, kMaxWorkers}) {
    std::atomic<int> runs{0}, ended{0};
    RunBeside(
        threads,
        [&] {
          ++runs;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          ++ended;
        },
        [] { return true; });
    EXPECT_EQ(ended.load(), runs.load()) << threads;
    EXPECT_GE(runs.load(), 1) << threads;
    EXPECT_LE(runs.load(), static_cast<int>(threads < 1 ? 1 : threads)) << threads;
    std::atomic<int> alone{0};
    RunBeside(
        threads, [&] { ++alone; }, [] { return false; });
    EXPECT_LE(alone.load(), threads > 1 ? 2 : 1) << threads;
  }
}

}  // namespace vorq
