/*
 * One worker polls the published record count and adds each newly arrived run to the sum until all
 * are in or it is stopped; joining it makes the sum readable.
 */
#include "inx/inx_sum_behind.h"

#include <thread>

namespace vorq {

bool InxSumBehind::Start() {
  return worker_.TryStart([this] { Follow(); });
}

void InxSumBehind::Follow() {
  const size_t size = family_.recordSize;
  uint32_t done = 0;
  while (done < count_) {
    const uint32_t arrived = arrived_.load(std::memory_order_acquire);
    if (arrived == done) {
      if (stopped_.load(std::memory_order_acquire)) return;
      std::this_thread::yield();
      continue;
    }
    // With done at 100 and arrived at 250, records 100 to 249 are summed.
    sum_ += InxSumRecords(records_ + size_t{done} * size, arrived - done, size, family_.exempt);
    done = arrived;
  }
}

uint32_t InxSumBehind::Finish() {
  worker_.Join();
  return sum_;
}

void InxSumBehind::Stop() {
  stopped_.store(true, std::memory_order_release);
  worker_.Join();
}

}  // namespace vorq
