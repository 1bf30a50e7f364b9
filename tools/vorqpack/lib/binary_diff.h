#pragma once

// The BSDIFF40 maker: a patch that turns one buffer into another, as the
// library's binary patcher (and any other BSDIFF40 patcher) applies it.

#include "pack_bytes.h"

namespace vorq::pack {

// A patch from `before` to `after`, which must not be empty (a BSDIFF40
// patch produces at least one byte). The old bytes are matched through a
// suffix array, and every match is stretched over nearby differences so
// that small edits inside a match cost a few difference bytes only.
Bytes MakeBinaryPatch(const Bytes& before, const Bytes& after);

}  // namespace vorq::pack
