#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/sync.h"

namespace vorq::platform {
namespace {
std::mutex& Std(unsigned char* state) {
  return *std::launder(reinterpret_cast<std::mutex*>(state));
}
std::condition_variable& StdCondition(unsigned char* state) {
  return *std::launder(reinterpret_cast<std::condition_variable*>(state));
}
}  // namespace

static_assert(sizeof(std::mutex) <= 64 && alignof(std::mutex) <= 16);
static_assert(sizeof(std::condition_variable) <= 64 && alignof(std::condition_variable) <= 16);

Mutex::Mutex() {
  new (state_) std::mutex;
}
Mutex::~Mutex() {
  Std(state_).~mutex();
}
void Mutex::lock() {
  Std(state_).lock();
}
void Mutex::unlock() {
  Std(state_).unlock();
}
bool Mutex::try_lock() {
  return Std(state_).try_lock();
}

CondVar::CondVar() {
  new (state_) std::condition_variable;
}
CondVar::~CondVar() {
  StdCondition(state_).~condition_variable();
}
void CondVar::wait(std::unique_lock<Mutex>& lock) {
  // The standard condition waits on the standard mutex inside ours, which
  // the caller holds: it is lent for the wait and handed back held.
  std::unique_lock<std::mutex> inner(Std(lock.mutex()->state_), std::adopt_lock);
  StdCondition(state_).wait(inner);
  inner.release();
}
void CondVar::notify_one() noexcept {
  StdCondition(state_).notify_one();
}
void CondVar::notify_all() noexcept {
  StdCondition(state_).notify_all();
}

}  // namespace vorq::platform
