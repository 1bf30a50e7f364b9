#pragma once

// Puts a large file on the disk a stretch at a time while its writer goes
// on writing: a thread of its own flushes whatever has been written each
// time the writer has added another stretch, so the flush that must end the
// write finds little left to do. Those early flushes decide nothing: the
// writer's own flush still follows and tells whether the file is on the
// disk. Where no thread can be had, nothing is flushed early.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/sync.h"

namespace vorq {

class WriteBehind {
 public:
  // From this many bytes to write on, a thread flushes behind the writer;
  // a shorter file is flushed once, by its writer alone.
  static constexpr uint64_t kFrom = uint64_t{16} << 20;
  static constexpr uint64_t kStretch = uint64_t{16} << 20;

  // `flush` is called on the thread; none runs once Stop has returned.
  using Flush = void (*)(void* context);
  WriteBehind(uint64_t total, Flush flush, void* context);
  ~WriteBehind() { Stop(); }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // The writer has written `bytes` in all so far.
  void Written(uint64_t bytes);
  // Waits for a flush under way and ends the thread; before the writer's
  // own flush, and before the file is closed or removed on any path.
  void Stop();

  bool wentAhead() const { return wentAhead_; }

 private:
  void Follow();  // the thread

  const Flush flush_;
  void* const context_;
  std::atomic<uint64_t> written_{0};
  uint64_t told_ = 0;  // the writer's alone: where it last woke the thread
  bool stop_ = false;  // under the lock
  platform::Mutex mutex_;
  platform::CondVar wake_;
  std::thread thread_;
  bool wentAhead_ = false;
};

}  // namespace vorq
