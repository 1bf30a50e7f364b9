/*
 * Judges bytes and fields the caller has already obtained; nothing here opens a file or keeps
 * state between calls. DecodeUpdateConfig goes from header to length to CRC and only then looks
 * into the records, so its finding names the first rule that failed. The other functions compare a
 * host marker, map a scan version to a mode and match an edition name.
 */
#include "update/update_config.h"

#include <cstring>

#include "common/crc.h"
#include "inx/inx_scramble.h"

namespace vorq {

// The records share the index files' byte rotation, so one routine serves.
static_assert(kUpdateConfigRotation == kInxRotation);

UpdateConfigFinding DecodeUpdateConfig(ByteView file, uint32_t updateId, bool* lists) {
  *lists = false;
  UpdateConfigHeader header;
  if (file.size() < sizeof header) return UpdateConfigFinding::kShortHeader;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.magic, kUpdateConfigMagic, sizeof header.magic) != 0)
    return UpdateConfigFinding::kBadMagic;
  const uint32_t count = header.recordCount.get();
  if (count < 1 || count > kUpdateConfigMaxRecords) return UpdateConfigFinding::kBadCount;
  // count <= 256, so the product cannot overflow.
  const uint64_t areaSize = uint64_t{count} * sizeof(UpdateConfigRecord);
  // The size check above keeps this subtraction from wrapping. Two records need exactly 12 + 2 *
  // 540 = 1092 bytes; a longer file is refused just as a shorter one is.
  if (file.size() - sizeof header != areaSize) return UpdateConfigFinding::kBadLength;
  ByteView area;
  if (!file.Tail(sizeof header, &area)) return UpdateConfigFinding::kShortHeader;
  uint32_t check = 0;
  // The CRC covers the record bytes as stored, still rotated, so it must not run over unscrambled
  // data.
  Crc32Compute(Crc32(), area.data(), area.size(), &check);
  if (check != header.checkValue.get()) return UpdateConfigFinding::kBadCheckValue;
  // Only the leading update ID of a record is interpreted, so only its four
  // bytes are turned back.
  for (uint32_t i = 0; i < count; ++i) {
    LeU32 id;
    // The ID is turned back in a local copy, which leaves the caller's bytes as they were.
    std::memcpy(id.bytes, area.data() + size_t{i} * sizeof(UpdateConfigRecord), sizeof id.bytes);
    InxUnscramble(id.bytes, sizeof id.bytes);
    if (id.get() == updateId) {
      *lists = true;
      break;
    }
  }
  return UpdateConfigFinding::kOk;
}

HostMarkerFinding CompareHostMarker(const HostMarkerRule& rule, ByteView read) {
  const size_t width = rule.marker.size();
  // Nothing at the marker's place leaves the buffer zeroed, which no marker is.
  if (read.empty()) return HostMarkerFinding::kMismatch;
  if (read.size() < width) return HostMarkerFinding::kShortRead;
  return std::memcmp(read.data(), rule.marker.data(), width) == 0 ? HostMarkerFinding::kMatch
                                                                  : HostMarkerFinding::kMismatch;
}

int ScanVersionMode(const ScanVersionRecord* record) {
  if (!record) return 0;
  switch (record->version1) {
    case 11:
      return 1;
    case 12:
      return 2;
    case 13:
      return 3;
    default:
      return 0;
  }
}

bool IsPrimaryEdition(const char* text) {
  if (!text) return false;
  const auto lower = [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < kPrimaryEdition.size(); ++i) {
    // Ends at the terminator of a shorter text, so nothing behind it is read.
    if (text[i] == '\0') return false;
    if (lower(static_cast<unsigned char>(text[i])) !=
        lower(static_cast<unsigned char>(kPrimaryEdition[i])))
      return false;
  }
  return text[kPrimaryEdition.size()] == '\0';
}

}  // namespace vorq
