/*
 * Four public conversions share two helpers, one for each direction; the wrappers choose the code
 * page, and the helpers check the pointers and the size before the platform layer writes.
 */
#include "common/text_convert.h"

#include "platform/system.h"

namespace vorq {
namespace {

using platform::CodePage;

// `precomposed` goes to the measuring and the converting call alike, so the size checked belongs
// to the same conversion.
bool ToWide(CodePage page, bool precomposed, const char* src, wchar_t* dest, size_t capacity) {
  if (!src || !dest) return false;
  size_t need = platform::NarrowToWideSize(page, src, precomposed);
  // A measured 0 counts as failure; an exact fit passes, so 260 fits a capacity of 260 and 261
  // does not.
  if (need == 0 || need > capacity) return false;
  return platform::NarrowToWide(page, src, precomposed, dest, capacity);
}

bool ToNarrow(CodePage page, const wchar_t* src, char* dest, size_t capacity) {
  if (!src || !dest) return false;
  size_t need = platform::WideToNarrowSize(page, src);
  // Compared in bytes, not characters: in UTF-8 one é already takes two.
  if (need == 0 || need > capacity) return false;
  return platform::WideToNarrow(page, src, dest, capacity);
}

}  // namespace

bool AnsiToWide(const char* src, wchar_t* dest, size_t capacity) {
  return ToWide(CodePage::kAnsi, true, src, dest, capacity);
}
bool WideToAnsi(const wchar_t* src, char* dest, size_t capacity) {
  return ToNarrow(CodePage::kAnsi, src, dest, capacity);
}
bool Utf8ToWide(const char* src, wchar_t* dest, size_t capacity) {
  return ToWide(CodePage::kUtf8, false, src, dest, capacity);
}
bool WideToUtf8(const wchar_t* src, char* dest, size_t capacity) {
  return ToNarrow(CodePage::kUtf8, src, dest, capacity);
}

}  // namespace vorq
