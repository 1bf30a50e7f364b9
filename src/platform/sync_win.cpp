/*
 * Builds Mutex and CondVar on the system's slim lock, taken only in exclusive mode, and its
 * condition variable, both living inside the state_ arrays. A wait reaches the mutex's array
 * through the caller's std::unique_lock, which must be holding it.
 */
#include <windows.h>

#include <cstring>

#include "platform/sync.h"

namespace vorq::platform {
namespace {
PSRWLOCK Lock(unsigned char* state) {
  return reinterpret_cast<PSRWLOCK>(state);
}
PCONDITION_VARIABLE Condition(unsigned char* state) {
  return reinterpret_cast<PCONDITION_VARIABLE>(state);
}
}  // namespace

static_assert(sizeof(SRWLOCK) <= 64 && sizeof(CONDITION_VARIABLE) <= 64);

// Both start zeroed, as SRWLOCK_INIT and CONDITION_VARIABLE_INIT are, and
// need nothing to end.
Mutex::Mutex() {
  std::memset(state_, 0, sizeof state_);
}
Mutex::~Mutex() = default;
// The slim lock is not recursive: a thread that locks it twice blocks itself.
void Mutex::lock() {
  AcquireSRWLockExclusive(Lock(state_));
}
void Mutex::unlock() {
  ReleaseSRWLockExclusive(Lock(state_));
}
bool Mutex::try_lock() {
  return TryAcquireSRWLockExclusive(Lock(state_)) != 0;
}

CondVar::CondVar() {
  std::memset(state_, 0, sizeof state_);
}
CondVar::~CondVar() = default;
void CondVar::wait(std::unique_lock<Mutex>& lock) {
  // The final 0 means the lock is held in exclusive mode, which matches lock().
  SleepConditionVariableSRW(Condition(state_), Lock(lock.mutex()->state_), INFINITE, 0);
}
void CondVar::notify_one() noexcept {
  WakeConditionVariable(Condition(state_));
}
void CondVar::notify_all() noexcept {
  WakeAllConditionVariable(Condition(state_));
}

}  // namespace vorq::platform
