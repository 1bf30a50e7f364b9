#pragma once

// Small helpers shared by the commands.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack_bytes.h"
#include "platform/file.h"

namespace vorq::pack {

inline uint32_t ParseU32(const std::wstring& text) {
  size_t used = 0;
  unsigned long long v = std::stoull(text, &used, 0);
  if (used != text.size() || v > 0xFFFFFFFFull) throw std::invalid_argument("not a 32-bit number");
  return static_cast<uint32_t>(v);
}

inline std::string Ascii(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s.push_back(c < 128 ? static_cast<char>(c) : '?');
  return s;
}

inline void WriteOut(const std::wstring& path, const Bytes& bytes) {
  if (!platform::WriteWholeFile(path.c_str(), bytes.data(), bytes.size()))
    throw std::runtime_error("cannot write " + Ascii(path));
}

}  // namespace vorq::pack
