#pragma once

// Sums the stored records of one file on a worker thread while the caller
// reads them into place. The caller reads the record area in file order into
// one array and tells how far it has come; the worker sums what has arrived
// behind it, and never touches bytes that have not. The sum is the one the
// frame reader would make block by block: a sum, which the blocks' sizes do
// not change.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/workers.h"
#include "inx/inx_frame.h"

namespace vorq {

class InxSumBehind {
 public:
  // Below this many bytes of records a file is summed as it arrives, on the
  // calling thread. It is the size from which the merge maps its array's
  // pages beforehand: a worker that follows reads whose pages are still
  // being mapped slows them down by far more than it saves.
  static constexpr size_t kMinBytes = kTouchPagesFrom;

  // `records` will hold `count` stored records.
  InxSumBehind(const InxFamily& family, const uint8_t* records, uint32_t count)
      : family_(family), records_(records), count_(count) {}
  ~InxSumBehind() { Stop(); }
  InxSumBehind(const InxSumBehind&) = delete;
  InxSumBehind& operator=(const InxSumBehind&) = delete;

  // Starts the worker; false when no thread can be had.
  bool Start();
  // The first `arrived` records are in place.
  void Arrived(uint32_t arrived) { arrived_.store(arrived, std::memory_order_release); }
  // Once every record has arrived: waits for the worker and returns the sum.
  uint32_t Finish();
  // The read failed: the worker stops where it is and is waited for.
  void Stop();

 private:
  void Follow();

  const InxFamily& family_;
  const uint8_t* records_;
  uint32_t count_;
  std::atomic<uint32_t> arrived_{0};
  std::atomic<bool> stopped_{false};
  uint32_t sum_ = 0;  // the worker's until it is joined
  WorkerGroup worker_;
};

}  // namespace vorq
