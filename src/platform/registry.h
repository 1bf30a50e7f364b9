#pragma once

// A registry key of the local machine, opened for reading values; closed by
// the destructor.

#include <cstddef>

namespace vorq::platform {

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens HKEY_LOCAL_MACHINE\subkey for value queries.
  bool OpenLocalMachine(const char* subkey);
  bool OpenLocalMachine(const wchar_t* subkey);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // Reads a text value into `bytes` bytes. False when the value is missing,
  // is not text or does not fit. The result is always terminated within the
  // buffer, even when the stored value is not.
  bool QueryText(const char* name, char* out, size_t bytes) const;
  bool QueryText(const wchar_t* name, wchar_t* out, size_t bytes) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace vorq::platform
