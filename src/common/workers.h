#pragma once

// A few threads that work beside the calling thread. A task that cannot have
// a thread of its own (the system has none to give) runs on the calling
// thread instead, with the same result; every thread started is joined
// before the group goes.

#include <cstddef>
#include <exception>
#include <thread>
#include <utility>

namespace vorq {

// More threads than this gain nothing on work that is bound by memory.
constexpr unsigned kMaxWorkers = 8;

// The threads worth starting for one piece of work: the machine's
// processors, at most kMaxWorkers, at least 1.
inline unsigned WorkerLimit() {
  const unsigned n = std::thread::hardware_concurrency();
  if (n == 0) return 1;
  return n < kMaxWorkers ? n : kMaxWorkers;
}

class WorkerGroup {
 public:
  WorkerGroup() = default;
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;
  ~WorkerGroup() { Join(); }

  // Starts `task` on a thread of its own. False, with the task not run, when
  // the group holds kMaxWorkers threads already or no thread can be had.
  template <typename Task>
  bool TryStart(const Task& task) {
    if (count_ == kMaxWorkers) return false;
    try {
      threads_[count_] = std::thread(task);
    } catch (const std::exception&) {
      return false;
    }
    ++count_;
    return true;
  }
  // Starts `task` on a thread, or runs it here when none can be had.
  template <typename Task>
  void Run(const Task& task) {
    if (!TryStart(task)) task();
  }
  size_t started() const { return count_; }
  // Waits for every thread started.
  void Join() {
    for (size_t i = 0; i < count_; ++i) threads_[i].join();
    count_ = 0;
  }

 private:
  std::thread threads_[kMaxWorkers];
  size_t count_ = 0;
};

// Below this size TouchPagesInParallel leaves memory as it is: the threads
// would cost more than the pages.
constexpr size_t kTouchPagesFrom = size_t{16} << 20;

// Writes one byte of every page of fresh memory, in ranges on worker threads,
// so that the system maps its pages there, side by side, and not one by one
// as a single thread's reads into it first touch them. The bytes are left
// unspecified: for memory about to be overwritten.
inline void TouchPagesInParallel(void* memory, size_t size) {
  constexpr size_t kPage = 4096;
  auto* bytes = static_cast<volatile unsigned char*>(memory);
  if (!bytes || size < kTouchPagesFrom) return;
  const size_t pieces = WorkerLimit();
  if (pieces < 2) return;
  const size_t pages = (size + kPage - 1) / kPage;
  WorkerGroup workers;
  for (size_t p = 0; p < pieces; ++p) {
    const size_t from = pages * p / pieces, to = pages * (p + 1) / pieces;
    workers.Run([bytes, from, to] {
      for (size_t page = from; page < to; ++page) bytes[page * kPage] = 0;
    });
  }
}

}  // namespace vorq
