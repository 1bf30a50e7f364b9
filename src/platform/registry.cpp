/*
 * Reads text values under HKEY_LOCAL_MACHINE through a key handle that the object owns. Opening
 * first drops the key held before, so after a failed open the object is closed and QueryText
 * returns false until another open succeeds. The narrow and wide forms follow the same steps.
 */
#include "platform/registry.h"

#include <windows.h>

namespace vorq::platform {
namespace {

bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ;
}

}  // namespace

bool RegistryKey::OpenLocalMachine(const char* subkey) {
  Close();
  HKEY key = nullptr;
  if (!subkey ||
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  handle_ = key;
  return true;
}

bool RegistryKey::OpenLocalMachine(const wchar_t* subkey) {
  Close();
  HKEY key = nullptr;
  if (!subkey ||
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  handle_ = key;
  return true;
}

void RegistryKey::Close() {
  if (handle_) {
    RegCloseKey(static_cast<HKEY>(handle_));
    handle_ = nullptr;
  }
}

bool RegistryKey::QueryText(const char* name, char* out, size_t bytes) const {
  if (!handle_ || !out || bytes == 0 || bytes > 0x7FFFFFFF) return false;
  DWORD type = 0, size = static_cast<DWORD>(bytes);
  if (RegQueryValueExA(static_cast<HKEY>(handle_), name, nullptr, &type,
                       reinterpret_cast<BYTE*>(out), &size) != ERROR_SUCCESS ||
      !IsText(type)) {
    // The failed call may already have written part of a value, or data that is not text, so the
    // buffer is emptied.
    out[0] = 0;
    return false;
  }
  // The call has set size to the bytes stored. "abc" stored without a terminator gives 3, so
  // out[3] is zeroed; eight such characters in an 8-byte buffer lose the last one.
  out[size < bytes ? size : bytes - 1] = 0;
  out[bytes - 1] = 0;
  return true;
}

bool RegistryKey::QueryText(const wchar_t* name, wchar_t* out, size_t bytes) const {
  size_t chars = bytes / sizeof(wchar_t);
  if (!handle_ || !out || chars == 0 || bytes > 0x7FFFFFFF) return false;
  // Rounded down to whole characters: of 7 bytes, 6 are offered.
  DWORD type = 0, size = static_cast<DWORD>(chars * sizeof(wchar_t));
  if (RegQueryValueExW(static_cast<HKEY>(handle_), name, nullptr, &type,
                       reinterpret_cast<BYTE*>(out), &size) != ERROR_SUCCESS ||
      !IsText(type)) {
    out[0] = 0;
    return false;
  }
  size_t got = size / sizeof(wchar_t);
  out[got < chars ? got : chars - 1] = 0;
  out[chars - 1] = 0;
  return true;
}

}  // namespace vorq::platform
