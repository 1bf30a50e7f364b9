#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace vorq {

// Results of the bounded text routines: 0 or one of two negative values.
// Callers only test for a negative result.
constexpr int32_t kTextOk = 0;
constexpr int32_t kTextInvalidArgument = static_cast<int32_t>(0x80070057u);
constexpr int32_t kTextInsufficientBuffer = static_cast<int32_t>(0x8007007Au);
constexpr size_t kTextMaxSize = 0x7FFFFFFF;

// Every path of the system lives in a buffer of this many characters,
// terminator included.
constexpr size_t kPathCapacity = 260;

// Bounded wide formatting, printf style (%ls for wide arguments). On
// "insufficient buffer" the destination holds the first size-1 characters.
int32_t StrFormat(wchar_t* dest, size_t size, const wchar_t* format, ...);
int32_t StrFormatV(wchar_t* dest, size_t size, const wchar_t* format, va_list args);
// Narrow twin of StrFormat, counted in bytes.
int32_t StrFormatA(char* dest, size_t size, const char* format, ...);
int32_t StrCopy(wchar_t* dest, size_t size, const wchar_t* src);
int32_t StrAppend(wchar_t* dest, size_t size, const wchar_t* src);
int32_t StrLength(const wchar_t* text, size_t size, size_t* length);
int32_t StrCopyA(char* dest, size_t size, const char* src);

// Joins a folder and a file name (which may itself hold backslashes) with
// exactly one backslash between them. An empty folder yields the bare name.
bool PathJoin(const wchar_t* folder, const wchar_t* name, wchar_t* dest, size_t size);

}  // namespace vorq
