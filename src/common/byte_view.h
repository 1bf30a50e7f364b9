#pragma once

// Bounded views over bytes and the little-endian field types of the stored
// layouts. Every reader of downloaded bytes goes through a ByteCursor: it
// yields a value or a failure, knows when it is done, and checks every size
// and offset before using it, so damaged input can only fail, never overrun.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorq {

// Checked arithmetic on sizes and offsets.
constexpr bool CheckedAdd(uint64_t a, uint64_t b, uint64_t* out) {
  if (a > UINT64_MAX - b) return false;
  *out = a + b;
  return true;
}
constexpr bool CheckedMul(uint64_t a, uint64_t b, uint64_t* out) {
  if (a != 0 && b > UINT64_MAX / a) return false;
  *out = a * b;
  return true;
}

// Little-endian fields of packed on-disk records: byte arrays, so that a
// struct made of them has no padding and any alignment.
struct LeU16 {
  uint8_t b[2];
  constexpr uint16_t get() const { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
  constexpr void set(uint16_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
  }
};
struct LeU32 {
  uint8_t b[4];
  constexpr uint32_t get() const {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  constexpr void set(uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  }
};
static_assert(sizeof(LeU16) == 2 && sizeof(LeU32) == 4);

inline uint16_t LoadLeU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadLeU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreLeU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A read-only span of bytes.
class ByteView {
 public:
  constexpr ByteView() = default;
  constexpr ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  ByteView(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  constexpr const uint8_t* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const uint8_t* begin() const { return data_; }
  constexpr const uint8_t* end() const { return data_ + size_; }
  constexpr uint8_t operator[](size_t i) const { return data_[i]; }

  // The sub-view [offset, offset + length); false when it does not lie inside.
  bool Sub(uint64_t offset, uint64_t length, ByteView* out) const {
    uint64_t end = 0;
    if (!CheckedAdd(offset, length, &end) || end > size_) return false;
    *out = ByteView(data_ + offset, static_cast<size_t>(length));
    return true;
  }
  // The bytes from `offset` to the end; false when offset is past the end.
  bool Tail(uint64_t offset, ByteView* out) const {
    if (offset > size_) return false;
    *out = ByteView(data_ + offset, size_ - static_cast<size_t>(offset));
    return true;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// A writable span of bytes.
class MutableByteView {
 public:
  constexpr MutableByteView() = default;
  constexpr MutableByteView(uint8_t* data, size_t size) : data_(data), size_(size) {}
  MutableByteView(void* data, size_t size) : data_(static_cast<uint8_t*>(data)), size_(size) {}

  constexpr uint8_t* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr ByteView view() const { return ByteView(data_, size_); }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Reads a view front to back. Each read either yields its value and moves on,
// or fails and leaves the cursor failed: later reads fail too, so a parser
// may read a whole record and test ok() once.
class ByteCursor {
 public:
  explicit ByteCursor(ByteView view) : view_(view) {}

  bool ok() const { return ok_; }
  size_t offset() const { return pos_; }
  size_t remaining() const { return view_.size() - pos_; }
  // All bytes consumed and no read failed: the input ended where it must.
  bool done() const { return ok_ && pos_ == view_.size(); }

  bool ReadU8(uint8_t* out) {
    const uint8_t* p = Take(1);
    if (!p) return false;
    *out = *p;
    return true;
  }
  bool ReadU16(uint16_t* out) {
    const uint8_t* p = Take(2);
    if (!p) return false;
    *out = LoadLeU16(p);
    return true;
  }
  bool ReadU32(uint32_t* out) {
    const uint8_t* p = Take(4);
    if (!p) return false;
    *out = LoadLeU32(p);
    return true;
  }
  // The next `length` bytes as a view.
  bool ReadBytes(uint64_t length, ByteView* out) {
    const uint8_t* p = Take(length);
    if (!p) return false;
    *out = ByteView(p, static_cast<size_t>(length));
    return true;
  }
  // Copies a packed record of explicit little-endian fields.
  template <typename T>
  bool ReadRecord(T* out) {
    const uint8_t* p = Take(sizeof(T));
    if (!p) return false;
    std::memcpy(out, p, sizeof(T));
    return true;
  }
  bool Skip(uint64_t length) { return Take(length) != nullptr; }
  // The rest of the view; the cursor is then done.
  ByteView Rest() {
    if (!ok_) return ByteView();
    ByteView r(view_.data() + pos_, remaining());
    pos_ = view_.size();
    return r;
  }

 private:
  const uint8_t* Take(uint64_t length) {
    if (!ok_ || length > remaining()) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* p = view_.data() + pos_;
    pos_ += static_cast<size_t>(length);
    return p;
  }

  ByteView view_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace vorq
