#pragma once

// A few threads that work beside the calling thread. A task that cannot have
// a thread of its own (the system has none to give) runs on the calling
// thread instead, with the same result; every thread started is joined
// before the group goes.

#include <atomic>
#include <cstddef>
#include <cstdint>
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

// Runs `task` on the calling thread and on up to `threads` - 1 workers
// beside it, and returns once every run has ended. Starting a thread takes a
// while: the first worker starts the others, as long as `more()` says there
// is work left for them, so that the calling thread starts its own run at
// once. Where no thread can be had the calling thread's run is the only one.
template <typename Task, typename More>
void RunBeside(unsigned threads, const Task& task, const More& more) {
  WorkerGroup first;
  if (threads > 1)
    first.TryStart([threads, &task, &more] {
      WorkerGroup others;
      for (unsigned i = 2; i < threads && more() && others.TryStart(task); ++i) {
      }
      task();
    });
  task();
}

// Below this size PageMapper leaves memory as it is: the threads would cost
// more than the pages.
constexpr size_t kTouchPagesFrom = size_t{16} << 20;

// Maps the pages of fresh memory on worker threads, from its start on, while
// the caller fills it from its start: the system maps them there, side by
// side, and not one by one as a single thread's reads into it first touch
// them. Before it writes below some point the caller asks Ready, which
// returns once every page there is mapped, mapping pieces itself that no
// worker has reached; a piece is touched only before Ready hands it out, so
// nothing the caller wrote is touched. Every worker is joined by Stop, at the
// latest when the mapper goes.
class PageMapper {
 public:
  PageMapper() = default;
  PageMapper(const PageMapper&) = delete;
  PageMapper& operator=(const PageMapper&) = delete;
  ~PageMapper() { Stop(); }

  // Starts mapping the `size` bytes at `memory` on up to `workers` threads,
  // stopping any mapping before. The bytes are left unspecified: for memory
  // about to be overwritten. Small memory, or one processor, is left as it is.
  void Start(void* memory, size_t size, unsigned workers = WorkerLimit()) {
    Stop();
    bytes_ = nullptr;
    if (!memory || size < kTouchPagesFrom || workers < 2) return;
    bytes_ = static_cast<unsigned char*>(memory);
    size_ = size;
    const size_t pages = (size + kPage - 1) / kPage;
    piece_ = (pages + kPieces - 1) / kPieces * kPage;
    pieces_ = (size + piece_ - 1) / piece_;
    ready_ = 0;
    next_.store(0, std::memory_order_relaxed);
    stopped_.store(false, std::memory_order_relaxed);
    for (auto& d : done_) d.store(false, std::memory_order_relaxed);
    workers_.TryStart([this, workers] {
      RunBeside(
          workers, [this] { Map(); },
          [this] {
            return !stopped_.load(std::memory_order_relaxed) &&
                   next_.load(std::memory_order_relaxed) < pieces_;
          });
    });
  }
  // Returns once every page of the memory below `end` is mapped.
  void Ready(const void* end) {
    const auto from = reinterpret_cast<uintptr_t>(bytes_), to = reinterpret_cast<uintptr_t>(end);
    if (!bytes_ || to <= from || to - from <= ready_ * piece_) return;
    size_t need = (to - from - 1) / piece_;
    if (need >= pieces_) need = pieces_ - 1;
    while (ready_ <= need) {
      if (done_[ready_].load(std::memory_order_acquire))
        ++ready_;
      else if (next_.load(std::memory_order_relaxed) > need || !MapNext())
        std::this_thread::yield();  // a worker is mapping the piece
    }
  }
  // Stops the workers where they are and waits for them.
  void Stop() {
    stopped_.store(true, std::memory_order_relaxed);
    workers_.Join();
  }

 private:
  static constexpr size_t kPage = 4096;
  static constexpr size_t kPieces = 1024;

  // A worker's part: pieces until none is left or the mapping stops.
  void Map() {
    while (!stopped_.load(std::memory_order_relaxed) && MapNext()) {
    }
  }
  // Claims the next piece and maps it; false when every piece is claimed.
  bool MapNext() {
    const size_t p = next_.fetch_add(1, std::memory_order_relaxed);
    if (p >= pieces_) return false;
    volatile unsigned char* bytes = bytes_;
    const size_t to = p + 1 == pieces_ ? size_ : (p + 1) * piece_;
    for (size_t at = p * piece_; at < to; at += kPage) bytes[at] = 0;
    done_[p].store(true, std::memory_order_release);
    return true;
  }

  unsigned char* bytes_ = nullptr;
  size_t size_ = 0, piece_ = 0, pieces_ = 0;
  size_t ready_ = 0;  // the caller's: the pieces it has found mapped
  std::atomic<size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> done_[kPieces] = {};
  WorkerGroup workers_;
};

}  // namespace vorq
