#pragma once

#include <cstddef>

namespace vorq {

// Conversions between wide text and narrow text. Each measures the whole
// source first and converts only when it fits the capacity: a text that does
// not fit is never truncated, and on failure the destination is untouched.
bool AnsiToWide(const char* src, wchar_t* dest, size_t capacity);  // capacity in characters
bool WideToAnsi(const wchar_t* src, char* dest, size_t capacity);  // capacity in bytes
bool Utf8ToWide(const char* src, wchar_t* dest, size_t capacity);  // capacity in characters
bool WideToUtf8(const wchar_t* src, char* dest, size_t capacity);  // capacity in bytes

}  // namespace vorq
