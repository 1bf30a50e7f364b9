#pragma once

// The system's cryptographic service, for MD5 digests: a verify-only context
// of the full RSA provider type and one MD5 hash object, both released by the
// destructor.

#include <cstddef>
#include <cstdint>

namespace vorq::platform {

class SystemMd5 {
 public:
  SystemMd5() = default;
  ~SystemMd5();
  SystemMd5(const SystemMd5&) = delete;
  SystemMd5& operator=(const SystemMd5&) = delete;

  bool Open();
  bool Add(const void* data, size_t size);
  // The 16-byte value of everything added.
  bool Value(uint8_t digest[16]);

 private:
  uintptr_t provider_ = 0;
  uintptr_t hash_ = 0;
};

}  // namespace vorq::platform
