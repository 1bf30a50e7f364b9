#pragma once

// The suffix array of a byte string, built by induced sorting in time and
// memory linear in its length: what the binary differ searches for the
// longest old match of every new position.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorq::pack {

// The starting positions of all suffixes of `text`, in ascending order of
// the suffixes (a suffix that is a prefix of another sorts first). The text
// must be shorter than 2^31 - 1 bytes.
std::vector<int32_t> SuffixArray(const uint8_t* text, size_t length);

}  // namespace vorq::pack
