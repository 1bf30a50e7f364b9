#pragma once

// Writer of patch packages "%08x_%08x_%08x.patch": the plain header, then
// every entry (sizes, flags, name, merge kind, change data) scrambled.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack_bytes.h"

namespace vorq::pack {

struct PackageEntrySpec {
  std::string name;  // stored without a terminator
  uint16_t mergeKind = 0;
  uint32_t flags = 0;  // bit 0: packed by the engine
  uint32_t sourceSize = 0;
  uint32_t producedSize = 0;
  Bytes data;
};
struct PackageSpec {
  std::vector<PackageEntrySpec> entries;
  std::optional<uint32_t> count;  // the header's entry count; default: the entries
  Bytes trailing;                 // plain bytes after the last entry, scrambled too
};
Bytes BuildPackage(const PackageSpec& plan);

// An entry that turns `source` into `produced` by `data`, its sizes taken
// from the two contents.
PackageEntrySpec PackageEntryFor(const std::string& name, uint16_t mergeKind, const Bytes& source,
                                 const Bytes& produced, Bytes data, uint32_t flags = 0);

// "%08x_%08x_%08x.patch" of an update ID and the new and installed versions.
std::string PackageFileName(uint32_t updateId, uint32_t newVersion, uint32_t installedVersion);

}  // namespace vorq::pack
