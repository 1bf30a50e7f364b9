/*
 * Feeds an MD5 digest through a ring of slots: Update copies bytes into the slot being filled,
 * HandOver publishes it, and Digest consumes the slots in order on the worker thread. The counters
 * handed_ and digested_ say which side owns a slot, while the mutex serves only sleeping and
 * waking. Final or the destructor joins the worker; without one, Update digests directly.
 */
#include "common/md5_pipeline.h"

#include <cstring>

namespace vorq {

Md5Pipeline::Md5Pipeline(bool ahead) {
  md5_.Init(&context_);
  if (!ahead || !slots_.Allocate(kSlots * kSlotBytes)) return;
  try {
    thread_ = std::thread(&Md5Pipeline::Digest, this);
    ahead_ = wentAhead_ = true;
  } catch (...) {
    // No thread: the calling thread digests what it passes.
    slots_.reset();
  }
}

Md5Pipeline::~Md5Pipeline() {
  Stop(true);
}

void Md5Pipeline::Update(const void* data, size_t size) {
  if (!ahead_) {
    md5_.Update(&context_, data, size);
    return;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  while (size != 0) {
    // Checked only at the start of a slot: one already begun belongs to the caller.
    if (filled_ == 0 && handed_.load() - digested_.load() == kSlots) WaitForRoom();
    size_t n = kSlotBytes - filled_ < size ? kSlotBytes - filled_ : size;
    std::memcpy(Slot(handed_.load()) + filled_, p, n);
    filled_ += n;
    p += n;
    size -= n;
    if (filled_ == kSlotBytes) HandOver();
  }
}

// The ring is full. Rather than being woken for every slot the thread
// frees, the caller sleeps until half the ring is free: the thread, which
// sets the pace, seldom stops to wake it.
void Md5Pipeline::WaitForRoom() {
  std::unique_lock<platform::Mutex> lock(mutex_);
  callerWaits_.store(true);
  room_.wait(lock, [&] { return handed_.load() - digested_.load() <= kSlots / 2; });
  callerWaits_.store(false);
}

void Md5Pipeline::HandOver() {
  const uint64_t h = handed_.load();
  sizes_[h % kSlots] = filled_;
  filled_ = 0;
  // The size is stored before this, since the new count gives the slot away. The count is raised
  // before threadWaits_ is read, and Digest sets that flag before it rechecks the count, so at
  // least one side sees the other and no wake-up is lost.
  handed_.store(h + 1);
  if (threadWaits_.load()) {
    std::lock_guard<platform::Mutex> lock(mutex_);
    work_.notify_one();
  }
}

void Md5Pipeline::Final(uint8_t digest[16]) {
  if (ahead_ && filled_ != 0) HandOver();
  // Joins the thread once it has drained the ring, so context_ is the caller's alone again.
  Stop(false);
  md5_.Final(&context_);
  std::memcpy(digest, context_.digest, 16);
}

void Md5Pipeline::Stop(bool abandon) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    if (abandon) abandoned_.store(true);
    closing_.store(true);
    work_.notify_one();
  }
  thread_.join();
  ahead_ = false;
}

void Md5Pipeline::Digest() {
  for (;;) {
    // Tested once per slot, so the destructor waits for at most the slot in hand.
    if (abandoned_.load()) return;
    const uint64_t d = digested_.load();
    if (d == handed_.load()) {
      std::unique_lock<platform::Mutex> lock(mutex_);
      threadWaits_.store(true);
      work_.wait(lock, [&] { return d != handed_.load() || closing_.load(); });
      threadWaits_.store(false);
      if (d == handed_.load()) return;  // closing, everything digested
      continue;
    }
    md5_.Update(&context_, Slot(d), sizes_[d % kSlots]);
    digested_.store(d + 1);
    if (callerWaits_.load() && handed_.load() - (d + 1) <= kSlots / 2) {
      std::lock_guard<platform::Mutex> lock(mutex_);
      room_.notify_one();
    }
  }
}

}  // namespace vorq
