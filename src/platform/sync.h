#pragma once

// The lock and the condition variable that the library's threads share. In
// the Windows build they are the system's slim reader/writer lock and
// condition variable, which put a thread to sleep and wake it for a fraction
// of what a semaphore behind the standard ones costs there; in the native
// build they are the standard ones. Both work with std::unique_lock and
// std::lock_guard as the standard ones do.

#include <cstddef>
#include <mutex>

namespace vorq::platform {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  void unlock();
  bool try_lock();

 private:
  friend class CondVar;
  alignas(16) unsigned char state_[64];
};

class CondVar {
 public:
  CondVar();
  ~CondVar();
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Releases the lock, sleeps until woken (or spuriously), takes it again.
  void wait(std::unique_lock<Mutex>& lock);
  template <typename Predicate>
  void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  void notify_one() noexcept;
  void notify_all() noexcept;

 private:
  alignas(16) unsigned char state_[64];
};

}  // namespace vorq::platform
