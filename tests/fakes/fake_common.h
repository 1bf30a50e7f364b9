#pragma once

// Shared by the stand-ins of the two outside libraries: each takes its
// answers from a text file beside it and notes every call in another, so a
// test can steer it and see what it was asked.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace fake {

// path of `name` in the folder of this DLL
inline std::wstring Beside(const wchar_t* name) {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&Beside), &self);
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L'\\') + 1) + name;
}

// The value of "key=value" in the answers file; `fallback` when absent.
inline std::string Setting(const wchar_t* file, const char* key, const char* fallback) {
  std::string result = fallback;
  FILE* f = _wfopen(Beside(file).c_str(), L"rb");
  if (!f) return result;
  char line[512];
  size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof(line), f)) {
    line[std::strcspn(line, "\r\n")] = 0;
    if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == '=')
      result = line + keyLength + 1;
  }
  std::fclose(f);
  return result;
}

inline void Note(const wchar_t* file, const std::string& text) {
  FILE* f = _wfopen(Beside(file).c_str(), L"ab");
  if (!f) return;
  std::fprintf(f, "%s\n", text.c_str());
  std::fclose(f);
}

}  // namespace fake
