#pragma once

// The files of the pre-merge safeguards as the publisher ships them: the
// update configuration "updtconf.dat", the scan version "scanver.cnf" and a
// host executable carrying a build marker.

#include <cstdint>
#include <vector>

#include "pack_bytes.h"
#include "update/update_config.h"

namespace vorq::pack {

// An updtconf.dat with one record per update ID, in order; the record count
// field says how many were given, even outside what readers accept. The 536
// bytes after each ID are filled with a pattern of the record's position.
Bytes BuildUpdateConfig(const std::vector<uint32_t>& updateIds);

struct ScanVersionDate {
  uint16_t year = 2024, month = 1, dayOfWeek = 1, day = 1;
  uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};
// The 20-byte scanver.cnf record.
Bytes BuildScanVersion(int16_t first, uint16_t second, const ScanVersionDate& date = {});

// A stand-in for a host executable of `size` bytes: a pattern of bytes that
// holds no marker, with `rule`'s marker written at its place when given
// (as far as it fits).
Bytes BuildHostExecutable(size_t size, const HostMarkerRule* rule);

// A program file to be signed: the bytes of a built program (`image`), then
// the same pattern up to `size` bytes in all, starting with `tag` and with
// `rule`'s marker at its place. A signature is appended after the last byte,
// so the marker stays where the host executable rules read it. Throws
// std::invalid_argument when the marker would fall inside the image or the
// size leaves no room for the tag.
Bytes BuildProgramFile(const Bytes& image, size_t size, const HostMarkerRule* rule, uint8_t tag);

}  // namespace vorq::pack
