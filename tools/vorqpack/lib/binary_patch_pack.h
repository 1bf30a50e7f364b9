#pragma once

// BSDIFF40 patches written from given control triples and streams: the
// publisher's way to state a plain-file change exactly, and the way tests
// shape patches that a differ would never make.

#include <cstdint>
#include <vector>

#include "pack_bytes.h"

namespace vorq::pack {

struct BinaryPatchTriple {
  int64_t add;   // bytes of difference laid over old bytes
  int64_t copy;  // bytes taken from the extra stream
  int64_t seek;  // move of the old position
};

// The bzip2 compression of `data` (block size 9).
Bytes Bzip2(const Bytes& data);
// The control stream: every triple as three 8-byte sign-magnitude numbers.
Bytes BinaryPatchControl(const std::vector<BinaryPatchTriple>& triples);
// The header with the given numbers, then the three compressed streams as
// they are.
Bytes AssembleBinaryPatch(int64_t controlLength, int64_t differenceLength, int64_t newSize,
                          const Bytes& control, const Bytes& difference, const Bytes& extra);
// A complete patch: the three streams compressed, P, Q and N as they are.
Bytes BuildBinaryPatch(const std::vector<BinaryPatchTriple>& triples, const Bytes& difference,
                       const Bytes& extra, int64_t newSize);

}  // namespace vorq::pack
