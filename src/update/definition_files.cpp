/*
 * Decides by name alone whether a definitions data file is stale: the whole name must have the
 * pattern's shape and begin with a listed prefix.
 */
#include "update/definition_files.h"

#include <cstddef>

namespace vorq {
namespace {

constexpr const wchar_t* kStalePrefixes[] = {
    L"00000004", L"00000005", L"0000030A", L"0000030B", L"0000030C", L"0000030D",
    L"0000030E", L"0000030F", L"00000310", L"00000311", L"00000312", L"00000313",
};
constexpr size_t kPrefixLength = 8;

wchar_t AsciiUpper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? c - (L'a' - L'A') : c;
}

bool MatchesPattern(const wchar_t* name) {
  size_t i = 0;
  for (const wchar_t* p = kDefinitionFilePattern; *p; ++p, ++i) {
    if (name[i] == 0) return false;
    if (*p != L'?' && AsciiUpper(name[i]) != AsciiUpper(*p)) return false;
  }
  // Refuses a longer name that merely begins with the pattern.
  return name[i] == 0;
}

}  // namespace

bool IsStaleDefinitionFileName(const wchar_t* name) {
  if (!name || !MatchesPattern(name)) return false;
  for (const wchar_t* prefix : kStalePrefixes) {
    // The match above proved the name longer than eight characters. Only the name is folded, so
    // the prefixes must stay in upper case: "0000030a" matches L"0000030A".
    size_t i = 0;
    while (i < kPrefixLength && AsciiUpper(name[i]) == prefix[i]) ++i;
    if (i == kPrefixLength) return true;
  }
  return false;
}

}  // namespace vorq
