/*
 * Builds the update configuration, the scan version record and patterned executables as byte
 * vectors. BuildProgramFile reuses the pattern and marker placement of BuildHostExecutable, then
 * lays the real image over the front.
 */
#include "safeguard_files.h"

#include <algorithm>
#include <stdexcept>

#include "common/crc.h"
#include "inx/inx_scramble.h"

namespace vorq::pack {

Bytes BuildUpdateConfig(const std::vector<uint32_t>& updateIds) {
  Bytes area;
  area.reserve(updateIds.size() * sizeof(UpdateConfigRecord));
  for (size_t i = 0; i < updateIds.size(); ++i) {
    Bytes record;
    PutU32(record, updateIds[i]);
    for (size_t k = 0; k < sizeof(UpdateConfigRecord::rest); ++k)
      PutU8(record, static_cast<uint8_t>(i * 31 + k));
    // Each record is scrambled on its own before joining the area, so the checksum below covers
    // the scrambled bytes.
    InxScramble(record.data(), record.size());
    area.insert(area.end(), record.begin(), record.end());
  }
  uint32_t check = 0xFFFFFFFFu;  // the register of an empty area
  if (!area.empty()) Crc32Compute(Crc32(), area.data(), area.size(), &check);
  Bytes file;
  PutBytes(file, kUpdateConfigMagic, sizeof kUpdateConfigMagic);
  PutU32(file, check);
  PutU32(file, static_cast<uint32_t>(updateIds.size()));
  PutBytes(file, area.data(), area.size());
  return file;
}

Bytes BuildScanVersion(int16_t first, uint16_t second, const ScanVersionDate& date) {
  Bytes b;
  PutU16(b, static_cast<uint16_t>(first));
  PutU16(b, second);
  // The fields follow the order of a Windows SYSTEMTIME, with the day of the week before the day.
  for (uint16_t v : {date.year, date.month, date.dayOfWeek, date.day, date.hour, date.minute,
                     date.second, date.milliseconds})
    PutU16(b, v);
  return b;
}

Bytes BuildHostExecutable(size_t size, const HostMarkerRule* rule) {
  Bytes b(size);
  // Lower-case letters only: never a marker, which is in capitals.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>('a' + i % 26);
  if (rule && rule->offset < size) {
    // A marker running past the end is cut: size 100, offset 96 and a 10-byte marker write 4
    // bytes.
    const size_t n = std::min(rule->marker.size(), size - static_cast<size_t>(rule->offset));
    std::copy_n(rule->marker.begin(), n, b.begin() + static_cast<std::ptrdiff_t>(rule->offset));
  }
  return b;
}

Bytes BuildProgramFile(const Bytes& image, size_t size, const HostMarkerRule* rule, uint8_t tag) {
  // The tag takes the byte right after the image, so with a 1000-byte image both the smallest size
  // and the lowest marker offset are 1001.
  if (size <= image.size() || (rule && rule->offset <= image.size()))
    throw std::invalid_argument("the program leaves no room after its image");
  Bytes b = BuildHostExecutable(size, rule);
  std::copy(image.begin(), image.end(), b.begin());
  b[image.size()] = tag;
  return b;
}

}  // namespace vorq::pack
