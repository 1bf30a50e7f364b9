/*
 * Builds update index files and the step lists that go with them. BuildSeriesText and SeriesSteps
 * read the same letters, one giving the text for an index body and the other the version of each
 * step.
 */
#include "update_index_pack.h"

#include <stdexcept>

#include "catalogue/update_index.h"

namespace vorq::pack {

Bytes BuildUpdateIndex(const UpdateIndexSpec& plan) {
  Bytes out;
  for (int i = 0; i < 16; ++i) PutU8(out, static_cast<uint8_t>(0xA0 + i));  // frame, not read
  PutU32(out, plan.entryCount);
  for (int i = 0; i < 8; ++i) PutU8(out, static_cast<uint8_t>(0xB0 + i));
  for (uint32_t e = 0; e < plan.entryCount; ++e)
    for (int i = 0; i < 16; ++i) PutU8(out, static_cast<uint8_t>(e * 16 + i));
  // A placeholder, filled in last because the checksum covers everything after its own four bytes,
  // trailing bytes included. With two entries it stands at 16 + 4 + 8 + 32 = 60 and covers from
  // 64.
  size_t checksumAt = out.size();
  PutU32(out, 0);
  PutU32(out, plan.A);
  PutU32(out, plan.B);
  PutU32(out, plan.major);
  PutU32(out, plan.minor);
  PutU32(out, static_cast<uint32_t>(plan.body.size()));
  for (int i = 0; i < 8; ++i) PutU8(out, 0);
  PutBytes(out, plan.body.data(), plan.body.size());
  PutBytes(out, plan.trailing.data(), plan.trailing.size());
  size_t covered = checksumAt + 4;
  SetU32(out, checksumAt, TailBlockCrc32(ByteView(out.data() + covered, out.size() - covered)));
  return out;
}

Bytes TextBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string BuildSeriesText(const std::string& steps) {
  std::string text;
  for (char c : steps) {
    // A daily step has no separator, so "DDW" becomes "110001;".
    if (c == 'D')
      text += "1";
    else if (c == 'W')
      text += "0001;";
    else if (c == 'X')
      text += "0010;";
    else
      throw std::invalid_argument("a step is D, W or X");
  }
  return text;
}

std::vector<SeriesStep> SeriesSteps(const std::string& steps) {
  std::vector<SeriesStep> out;
  uint32_t major = 1, minor = 0;
  for (char c : steps) {
    ++minor;
    out.push_back({c, major, minor});
    // The step that closes a major version still belongs to it: "DWD" gives (1, 1), (1, 2), (2,
    // 1).
    if (c == 'W' || c == 'X') {
      ++major;
      minor = 0;
    }
  }
  return out;
}

}  // namespace vorq::pack
