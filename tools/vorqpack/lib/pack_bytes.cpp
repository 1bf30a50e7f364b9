/*
 * Writes zero-padded text, patches and reads little-endian 32-bit values, and takes MD5 digests of
 * byte vectors.
 */
#include "pack_bytes.h"

#include <stdexcept>

#include "common/md5.h"

namespace vorq::pack {

void PutFixedText(Bytes& b, const std::string& text, size_t width) {
  // Checked before the first insert, so a text that is too long leaves the buffer unchanged.
  if (text.size() > width) throw std::length_error("text longer than its field");
  b.insert(b.end(), text.begin(), text.end());
  b.insert(b.end(), width - text.size(), 0);
}

void SetU32(Bytes& b, size_t offset, uint32_t v) {
  if (offset + 4 > b.size()) throw std::out_of_range("SetU32 past the end");
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Md5Of(const Bytes& b, uint8_t* digest) {
  static const uint8_t kNothing = 0;
  // An empty vector's data() may be null, so a real address is passed with length 0.
  CMd5().DigestBuffer(b.empty() ? &kNothing : b.data(), b.size(), digest);
}

uint32_t GetU32(const Bytes& b, size_t offset) {
  if (offset + 4 > b.size()) throw std::out_of_range("GetU32 past the end");
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[offset + i]) << (8 * i);
  return v;
}

}  // namespace vorq::pack
