#pragma once

// The one owner of the heap arrays of records, pointers and bytes: what it
// holds is released on every path, and an allocation never throws, so that a
// short memory ends in the system's status (1007) rather than an exception.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>

#include "common/status.h"

namespace vorq {

// Releases what malloc or calloc gave.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
class OwnedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "an owned array holds plain records");

 public:
  OwnedArray() = default;
  // What is moved from is left empty.
  OwnedArray(OwnedArray&& other) noexcept { *this = std::move(other); }
  OwnedArray& operator=(OwnedArray&& other) noexcept {
    if (this != &other) {
      const size_t count = other.count_;
      Adopt(other.release(), count);
    }
    return *this;
  }

  // Room for `count` items, uninitialised, in place of what was held. An
  // empty array holds nothing. False, with nothing held, when the size does
  // not fit in memory or memory is short.
  [[nodiscard]] bool Allocate(size_t count) { return Take(count, false); }
  // Room for at least `count` items: what is held when it is enough (its
  // items as they are, its size unchanged), otherwise as Allocate. For work
  // repeated on arrays of similar sizes, whose memory is then touched once.
  [[nodiscard]] bool Reserve(size_t count) { return count <= count_ || Take(count, false); }
  // The same with every byte zero.
  [[nodiscard]] bool AllocateZeroed(size_t count) { return Take(count, true); }
  // The same, writing 1007 through `status` when it fails.
  [[nodiscard]] bool Allocate(size_t count, unsigned* status) {
    if (Allocate(count)) return true;
    SetStatus(status, kStatusOutOfMemory);
    return false;
  }

  // Room for `count` items, keeping the first ones held. False, with the
  // array as it was, when the size does not fit in memory or memory is
  // short.
  [[nodiscard]] bool Resize(size_t count) {
    if (count == 0) {
      reset();
      return true;
    }
    if (count > SIZE_MAX / sizeof(T)) return false;
    void* p = std::realloc(items_.get(), count * sizeof(T));
    if (!p) return false;
    static_cast<void>(items_.release());  // realloc has taken it over
    Adopt(static_cast<T*>(p), count);
    return true;
  }

  // Takes over `count` items that malloc gave, releasing what was held.
  void Adopt(T* items, size_t count) {
    items_.reset(items);
    count_ = items ? count : 0;
  }
  // Hands the items to a caller who releases them with free.
  T* release() {
    count_ = 0;
    return items_.release();
  }
  void reset() { Adopt(nullptr, 0); }

  // The items' bytes, for a reader that fills plain records from a file.
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(items_.get()); }
  T* data() { return items_.get(); }
  const T* data() const { return items_.get(); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T* begin() { return data(); }
  T* end() { return data() + count_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + count_; }

 private:
  bool Take(size_t count, bool zeroed) {
    reset();
    if (count == 0) return true;
    if (count > SIZE_MAX / sizeof(T)) return false;
    void* p = zeroed ? std::calloc(count, sizeof(T)) : std::malloc(count * sizeof(T));
    if (!p) return false;
    Adopt(static_cast<T*>(p), count);
    return true;
  }

  std::unique_ptr<T[], FreeDeleter> items_;
  size_t count_ = 0;
};

}  // namespace vorq
