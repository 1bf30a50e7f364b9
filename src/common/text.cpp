#include "common/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "common/owned_array.h"

namespace vorq {
namespace {

bool SizeValid(size_t size) {
  return size != 0 && size <= kTextMaxSize;
}

// Copies at most size-1 characters of src[0..len) and terminates.
template <typename Ch>
int32_t CopyBounded(Ch* dest, size_t size, const Ch* src, size_t len) {
  if (len < size) {
    std::memcpy(dest, src, len * sizeof(Ch));
    dest[len] = 0;
    return kTextOk;
  }
  std::memcpy(dest, src, (size - 1) * sizeof(Ch));
  dest[size - 1] = 0;
  return kTextInsufficientBuffer;
}

template <typename Ch>
size_t BoundedLength(const Ch* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n] != 0) ++n;
  return n;
}

// Formats into a scratch buffer large enough for the whole text, then copies
// what fits: the C formatting functions leave the buffer unspecified when
// the text does not fit.
int32_t FormatWide(wchar_t* dest, size_t size, const wchar_t* format, va_list args) {
  wchar_t stack[1024];
  size_t cap = sizeof(stack) / sizeof(stack[0]);
  wchar_t* buf = stack;
  OwnedArray<wchar_t> heap;
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vswprintf(buf, cap, format, copy);
    va_end(copy);
    // Only a length below the buffer's means the whole text is in it: a text
    // that does not fit gives a negative result from one C library and the
    // length it would have needed from another.
    if (n >= 0 && static_cast<size_t>(n) < cap)
      return CopyBounded(dest, size, buf, static_cast<size_t>(n));
    // A negative result is either "too small" or an encoding error; past a
    // generous bound treat it as the latter.
    if (cap >= (size_t{1} << 22)) break;
    cap = n >= 0 ? static_cast<size_t>(n) + 1 : cap * 4;
    if (!heap.Allocate(cap)) break;
    buf = heap.data();
  }
  dest[0] = 0;
  return kTextInsufficientBuffer;
}

}  // namespace

int32_t StrFormat(wchar_t* dest, size_t size, const wchar_t* format, ...) {
  if (!dest || !format || !SizeValid(size)) return kTextInvalidArgument;
  va_list args;
  va_start(args, format);
  int32_t r = FormatWide(dest, size, format, args);
  va_end(args);
  return r;
}

int32_t StrFormatV(wchar_t* dest, size_t size, const wchar_t* format, va_list args) {
  if (!dest || !format || !SizeValid(size)) return kTextInvalidArgument;
  return FormatWide(dest, size, format, args);
}

int32_t StrFormatA(char* dest, size_t size, const char* format, ...) {
  if (!dest || !format || !SizeValid(size)) return kTextInvalidArgument;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(dest, size, format, copy);
  va_end(copy);
  va_end(args);
  if (n < 0) {
    dest[0] = 0;
    return kTextInsufficientBuffer;
  }
  // vsnprintf always terminates within size and keeps the first size-1 bytes.
  return static_cast<size_t>(n) < size ? kTextOk : kTextInsufficientBuffer;
}

int32_t StrCopy(wchar_t* dest, size_t size, const wchar_t* src) {
  if (!dest || !src || !SizeValid(size)) return kTextInvalidArgument;
  return CopyBounded(dest, size, src, std::wcslen(src));
}

int32_t StrCopyA(char* dest, size_t size, const char* src) {
  if (!dest || !src || !SizeValid(size)) return kTextInvalidArgument;
  return CopyBounded(dest, size, src, std::strlen(src));
}

int32_t StrAppend(wchar_t* dest, size_t size, const wchar_t* src) {
  if (!dest || !src || !SizeValid(size)) return kTextInvalidArgument;
  size_t used = BoundedLength(dest, size);
  if (used == size) return kTextInvalidArgument;
  return CopyBounded(dest + used, size - used, src, std::wcslen(src));
}

int32_t StrLength(const wchar_t* text, size_t size, size_t* length) {
  if (length) *length = 0;
  if (!text || size > kTextMaxSize) return kTextInvalidArgument;
  size_t n = BoundedLength(text, size);
  if (n == size) return kTextInvalidArgument;
  if (length) *length = n;
  return kTextOk;
}

bool PathJoin(const wchar_t* folder, const wchar_t* name, wchar_t* dest, size_t size) {
  if (!folder || !name || !dest) return false;
  if (StrCopy(dest, size, folder) < 0) return false;
  size_t len = 0;
  if (StrLength(dest, size, &len) < 0) return false;
  if (len != 0 && dest[len - 1] != L'\\' && StrAppend(dest, size, L"\\") < 0) return false;
  return StrAppend(dest, size, name) >= 0;
}

}  // namespace vorq
