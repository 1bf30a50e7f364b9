/*
 * Reads and writes INI files through the Win32 private profile calls, with narrow and wide
 * variants that follow the same rules. A read with a null name gives the fallback number or an
 * empty string, while a write must first pass the thread's change hook and fails when that
 * refuses.
 */
#include "platform/profile.h"

#include <windows.h>

#include "platform/file.h"

namespace vorq::platform {
namespace {

DWORD Capacity(size_t capacity) {
  // Without the clamp a 64-bit capacity of 0x100000000 would be cut to 0.
  return static_cast<DWORD>(capacity > 0x7FFFFFFF ? 0x7FFFFFFF : capacity);
}

}  // namespace

int ProfileGetIntA(const char* section, const char* key, int fallback, const char* file) {
  if (!section || !key || !file) return fallback;
  // The call returns an unsigned value; the cast restores a negative fallback, so -1 comes back as
  // -1.
  return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, file));
}

bool ProfileWriteStringA(const char* section, const char* key, const char* value,
                         const char* file) {
  // The hook is tested last, so a call with a null name never runs it. A null value is let through
  // and makes Windows delete the key.
  if (!section || !key || !file || !BeforeChange()) return false;
  return WritePrivateProfileStringA(section, key, value, file) != FALSE;
}

size_t ProfileGetStringA(const char* section, const char* key, const char* fallback, char* out,
                         size_t capacity, const char* file) {
  if (!out || capacity == 0) return 0;
  out[0] = 0;
  // Windows would take a null section or key as a request to list names; here it gives an empty
  // string, not the fallback.
  if (!section || !key || !file) return 0;
  return GetPrivateProfileStringA(section, key, fallback ? fallback : "", out, Capacity(capacity),
                                  file);
}

int ProfileGetIntW(const wchar_t* section, const wchar_t* key, int fallback, const wchar_t* file) {
  if (!section || !key || !file) return fallback;
  return static_cast<int>(GetPrivateProfileIntW(section, key, fallback, file));
}

bool ProfileWriteStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                         const wchar_t* file) {
  if (!section || !key || !file || !BeforeChange()) return false;
  return WritePrivateProfileStringW(section, key, value, file) != FALSE;
}

size_t ProfileGetStringW(const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                         wchar_t* out, size_t capacity, const wchar_t* file) {
  if (!out || capacity == 0) return 0;
  out[0] = 0;
  if (!section || !key || !file) return 0;
  return GetPrivateProfileStringW(section, key, fallback ? fallback : L"", out, Capacity(capacity),
                                  file);
}

bool ProfileWriteSectionW(const wchar_t* section, const wchar_t* keys, const wchar_t* file) {
  if (!section || !keys || !file || !BeforeChange()) return false;
  // Replaces all the keys of the section; `keys` holds null-terminated "key=value" strings, with
  // one more null after the last.
  return WritePrivateProfileSectionW(section, keys, file) != FALSE;
}

}  // namespace vorq::platform
