#pragma once

// The byte rules of the pre-merge safeguards, free of any file access: the
// update configuration "updtconf.dat", the build markers of the host
// executable, the scan version modes and the version windows that decide
// which safeguard acts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogue/scan_version.h"
#include "common/byte_view.h"

namespace vorq {

// ---- updtconf.dat ----------------------------------------------------------

#pragma pack(push, 1)
struct UpdateConfigHeader {
  char magic[4];      // "UPCN"
  LeU32 checkValue;   // CRC-32 register over the record area, not complemented
  LeU32 recordCount;  // K, 1 to 256
};
struct UpdateConfigRecord {  // as it is once unscrambled
  LeU32 updateId;
  uint8_t rest[536];  // not interpreted
};
#pragma pack(pop)
static_assert(sizeof(UpdateConfigHeader) == 12);
static_assert(sizeof(UpdateConfigRecord) == 540);

constexpr char kUpdateConfigMagic[4] = {'U', 'P', 'C', 'N'};
constexpr uint32_t kUpdateConfigMaxRecords = 256;
// Every stored byte of a record is the plain byte rotated left by this many
// bits, as in the index files.
constexpr unsigned kUpdateConfigRotation = 3;
// The update ID whose arrival brings the new update library with it.
constexpr uint32_t kUpdateIdNewUpdater = 1229;  // 0x4CD
// The longest file that can be valid.
constexpr uint64_t kUpdateConfigMaxSize =
    sizeof(UpdateConfigHeader) + uint64_t{kUpdateConfigMaxRecords} * sizeof(UpdateConfigRecord);

enum class UpdateConfigFinding {
  kOk,
  kShortHeader,   // fewer than 12 bytes
  kBadMagic,      // not "UPCN"
  kBadCount,      // K outside 1 to 256
  kBadLength,     // the file is not exactly 12 + 540 * K bytes
  kBadCheckValue  // the record area does not give the stored check value
};

// Checks a whole updtconf.dat and tells whether one of its records, taken in
// order, names `updateId`. `*lists` is set to false first and is only
// meaningful for kOk.
UpdateConfigFinding DecodeUpdateConfig(ByteView file, uint32_t updateId, bool* lists);

// ---- host executable build markers ------------------------------------------

struct HostMarkerRule {
  uint64_t offset;          // where the marker lies in the executable
  std::string_view marker;  // compared byte for byte, without a terminator
};
// Mode 1: the build the installed executable is expected to be.
constexpr HostMarkerRule kHostMarkerExpected{320758, "VORQHOSTBUILD1"};
// Other modes: the marked build that replaces any other.
constexpr HostMarkerRule kHostMarkerMarked{588599, "VORQHOST-MARKEDBUILD"};
static_assert(kHostMarkerExpected.marker.size() == 14);
static_assert(kHostMarkerMarked.marker.size() == 20);
// How much is read at the marker's place into a zeroed buffer.
constexpr size_t kHostMarkerReadSize = 260;

enum class HostMarkerFinding {
  kMatch,
  kMismatch,  // also when nothing lay at the marker's place
  kShortRead  // some bytes, but fewer than the marker's width
};
// Judges the bytes read at the marker's place (0 to 260 of them).
HostMarkerFinding CompareHostMarker(const HostMarkerRule& rule, ByteView read);

// ---- scan version and version windows ---------------------------------------

// The host executable rule chosen by the scan version: 11 gives mode 1, 12
// mode 2, 13 mode 3, anything else (and an unreadable file) mode 0.
int ScanVersionMode(const ScanVersionRecord* record /* null: not read */);

// Mode 1 checks the host executable only for installed database versions
// from (81, 1) to (83, 14).
constexpr bool HostRuleCoversVersion(uint32_t major, uint32_t minor) {
  return (major == 81 && minor >= 1) || major == 82 || (major == 83 && minor <= 14);
}

// Installations at (244, 10) or older have their reporting switched on and
// their report flags cleared.
constexpr bool ReportsNeedReset(uint32_t major, uint32_t minor) {
  return major < 244 || (major == 244 && minor <= 10);
}

// ---- scanner variant ---------------------------------------------------------

// The edition whose scanner ships as "ztrscan.in4"; every other edition's as
// "ztrscan.in5". Compared ignoring ASCII case.
constexpr std::string_view kPrimaryEdition = "Selvoranthix";
bool IsPrimaryEdition(const char* firstProductText);

}  // namespace vorq
