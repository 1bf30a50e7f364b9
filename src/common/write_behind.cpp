#include "common/write_behind.h"

namespace vorq {

WriteBehind::WriteBehind(uint64_t total, Flush flush, void* context)
    : flush_(flush), context_(context) {
  if (total < kFrom || !flush) return;
  try {
    thread_ = std::thread(&WriteBehind::Follow, this);
    wentAhead_ = true;
  } catch (...) {
    // No thread: the writer's flush does all of it.
  }
}

void WriteBehind::Written(uint64_t bytes) {
  written_.store(bytes);
  // Woken once a stretch; a thread busy flushing finds the rest when it
  // looks again.
  if (!thread_.joinable() || bytes - told_ < kStretch) return;
  told_ = bytes;
  std::lock_guard<platform::Mutex> lock(mutex_);
  wake_.notify_one();
}

void WriteBehind::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_one();
  }
  thread_.join();
}

void WriteBehind::Follow() {
  uint64_t flushed = 0;
  std::unique_lock<platform::Mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || written_.load() - flushed >= kStretch; });
    if (stop_) return;
    flushed = written_.load();
    lock.unlock();
    flush_(context_);
    lock.lock();
  }
}

}  // namespace vorq
