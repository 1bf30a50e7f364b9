#pragma once

// An MD5 digest of a stream of bytes, taken on a thread of its own while the
// caller goes on with the same bytes. Each piece passed is copied into one
// of a few slots of bounded size and digested there in order, so the caller
// may change or reuse its buffer as soon as Update returns. Where no thread
// or no slot can be had, the bytes are digested on the calling thread as
// they come, to the same digest.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/md5.h"
#include "common/owned_array.h"
#include "platform/sync.h"

namespace vorq {

class Md5Pipeline {
 public:
  static constexpr size_t kSlotBytes = size_t{512} << 10;
  static constexpr size_t kSlots = 4;

  // `ahead`: digest on a thread of its own, when one can be had; otherwise
  // on the calling thread.
  explicit Md5Pipeline(bool ahead);
  // Stops the thread, whatever is left undigested.
  ~Md5Pipeline();
  Md5Pipeline(const Md5Pipeline&) = delete;
  Md5Pipeline& operator=(const Md5Pipeline&) = delete;

  void Update(const void* data, size_t size);
  // Waits until every byte passed is digested: their digest. Nothing may be
  // passed after it.
  void Final(uint8_t digest[16]);

  // Whether the bytes went to a thread of their own.
  bool wentAhead() const { return wentAhead_; }

 private:
  void Digest();  // the thread
  uint8_t* Slot(uint64_t n) { return slots_.data() + (n % kSlots) * kSlotBytes; }
  void WaitForRoom();
  void HandOver();
  void Stop(bool abandon);

  CMd5 md5_;
  Md5Context context_{};
  OwnedArray<uint8_t> slots_;
  size_t sizes_[kSlots] = {};
  size_t filled_ = 0;  // bytes in the slot being filled, the caller's alone
  // Slots handed to the thread, and slots it has digested: the caller fills
  // slot `handed_` while the thread digests the ones from `digested_` on.
  // Each side sleeps only when it has nothing to do, and is woken only when
  // it says so.
  std::atomic<uint64_t> handed_{0};
  std::atomic<uint64_t> digested_{0};
  std::atomic<bool> callerWaits_{false};
  std::atomic<bool> threadWaits_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> abandoned_{false};
  platform::Mutex mutex_;
  platform::CondVar work_;
  platform::CondVar room_;
  std::thread thread_;
  bool ahead_ = false;
  bool wentAhead_ = false;
};

}  // namespace vorq
