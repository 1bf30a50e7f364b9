#pragma once

// Writers of update index files "%08x_index.dat" and of their series text.

#include <cstdint>
#include <string>
#include <vector>

#include "pack_bytes.h"

namespace vorq::pack {

struct UpdateIndexSpec {
  uint32_t A = 1;
  uint32_t B = 0;
  uint32_t major = 1;
  uint32_t minor = 0;
  uint32_t entryCount = 0;  // 16-byte entries, filled with a pattern
  Bytes body;               // the series text, or a component block
  Bytes trailing;           // after the body: room for the component section
};
// The whole file, with the version block's checksum over the rest.
Bytes BuildUpdateIndex(const UpdateIndexSpec& plan);
Bytes TextBytes(const std::string& text);

// The series text of a list of steps, oldest first: 'D' daily ("1"), 'W'
// weekly ("0001;"), 'X' monthly ("0010;").
std::string BuildSeriesText(const std::string& steps);

// The version of every step of such a list, as the library numbers them.
struct SeriesStep {
  char letter;
  uint32_t major;
  uint32_t minor;
};
std::vector<SeriesStep> SeriesSteps(const std::string& steps);

}  // namespace vorq::pack
