#pragma once

// Small helpers shared by the commands. Files go through the standard
// library, so that the command builds and runs on Linux as on Windows.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack_bytes.h"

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

inline std::wstring WideAscii(const std::string& s) {
  return std::wstring(s.begin(), s.end());
}

// A path of the command line or of a sample's layout. Layouts join their
// parts with a backslash, which is no separator outside Windows.
inline std::filesystem::path FsPath(std::wstring text) {
#ifndef _WIN32
  for (wchar_t& c : text)
    if (c == L'\\') c = L'/';
#endif
  return std::filesystem::path(text);
}

inline bool ReadIn(const std::filesystem::path& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0);
  out->resize(static_cast<size_t>(size));
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out->data()), size)) || size == 0;
}
inline bool ReadIn(const std::wstring& path, Bytes* out) {
  return ReadIn(FsPath(path), out);
}

inline void WriteOut(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out ||
      !out.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size())) ||
      !out.flush())
    throw std::runtime_error("cannot write " + path.string());
}
inline void WriteOut(const std::wstring& path, const Bytes& bytes) {
  WriteOut(FsPath(path), bytes);
}

inline void EnsureFolder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (!std::filesystem::is_directory(path))
    throw std::runtime_error("cannot create " + path.string());
}
inline void EnsureFolder(const std::wstring& path) {
  EnsureFolder(FsPath(path));
}

}  // namespace vorq::pack
