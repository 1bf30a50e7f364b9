#pragma once

// Thin wrappers over the Win32 private-profile (ini) functions, narrow and
// wide. A file name without a folder would land in the Windows folder, so
// every caller passes a full path.

#include <cstddef>

namespace vorq::platform {

int ProfileGetIntA(const char* section, const char* key, int fallback, const char* file);
bool ProfileWriteStringA(const char* section, const char* key, const char* value, const char* file);
// Characters copied, terminator excluded; `fallback` when the key is absent.
size_t ProfileGetStringA(const char* section, const char* key, const char* fallback, char* out,
                         size_t capacity, const char* file);

int ProfileGetIntW(const wchar_t* section, const wchar_t* key, int fallback, const wchar_t* file);
bool ProfileWriteStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                         const wchar_t* file);
size_t ProfileGetStringW(const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                         wchar_t* out, size_t capacity, const wchar_t* file);
// Replaces every key of a section by the given "key=value" texts, each ended
// by a zero and the last by two.
bool ProfileWriteSectionW(const wchar_t* section, const wchar_t* keys, const wchar_t* file);

}  // namespace vorq::platform
