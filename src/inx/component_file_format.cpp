#include "inx/component_file_format.h"

#include <cstring>

namespace vorq {

const InxFamily kComponentFileFamily = {
    .magic = "INCM",
    .owner = kOwnerPrivate,
    .headerLength = sizeof(InxHeader),
    .countBlockLength = sizeof(ComponentFileCountBlock),
    .recordSize = sizeof(ComponentFileRecord),
    .exempt = {},
    .blockRecords = 0,
    .validatorName = nullptr,
    .sites = {},
    .validatorChecksumStatus = 0,
};

namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The names Windows opens as devices wherever they stand, with or without an
// extension: the part before the first dot decides.
bool IsDeviceName(const char* name, size_t n) {
  const void* dot = std::memchr(name, '.', n);
  size_t base = dot ? static_cast<size_t>(static_cast<const char*>(dot) - name) : n;
  // "CON .txt" is the device too: spaces before the extension do not count.
  while (base > 0 && name[base - 1] == ' ') --base;
  char b[5] = {};
  if (base < 3 || base > 4) return false;
  for (size_t i = 0; i < base; ++i) b[i] = Upper(name[i]);
  if (base == 3)
    return std::memcmp(b, "CON", 3) == 0 || std::memcmp(b, "PRN", 3) == 0 ||
           std::memcmp(b, "AUX", 3) == 0 || std::memcmp(b, "NUL", 3) == 0;
  // COM0 to COM9 and LPT0 to LPT9, and with the superscript digits one to
  // three of the ANSI code page, which Windows also takes as device numbers.
  const unsigned char digit = static_cast<unsigned char>(b[3]);
  const bool number =
      (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  return (std::memcmp(b, "COM", 3) == 0 || std::memcmp(b, "LPT", 3) == 0) && number;
}

}  // namespace

bool IsBareFileName(const char* name, size_t field) {
  const void* end = std::memchr(name, 0, field);
  if (!end) return false;
  size_t n = static_cast<const char*>(end) - name;
  if (n == 0) return false;
  // Windows drops a trailing dot or space, so "a." would be the file "a";
  // this also refuses ".", "..", "..." and " ".
  if (name[n - 1] == '.' || name[n - 1] == ' ') return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || std::strchr("<>:\"/\\|?*", c)) return false;
  }
  return !IsDeviceName(name, n);
}

}  // namespace vorq
