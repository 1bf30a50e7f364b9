/*
 * Serializes a patch package: entries and trailing bytes are gathered into one payload, scrambled
 * as a whole, and placed behind a plain header with the checksum and entry count. PackageEntryFor
 * prepares entries for BuildPackage.
 */
#include "package_pack.h"

#include <cstdio>

#include "component/package_format.h"
#include "inx/inx_scramble.h"

namespace vorq::pack {

Bytes BuildPackage(const PackageSpec& plan) {
  Bytes payload;
  for (const PackageEntrySpec& e : plan.entries) {
    PutU32(payload, static_cast<uint32_t>(e.data.size()));
    PutU32(payload, e.sourceSize);
    PutU32(payload, e.producedSize);
    PutU32(payload, e.flags);
    PutU16(payload, static_cast<uint16_t>(e.name.size()));
    PutU16(payload, e.mergeKind);
    PutBytes(payload, e.name.data(), e.name.size());
    PutBytes(payload, e.data.data(), e.data.size());
  }
  PutBytes(payload, plan.trailing.data(), plan.trailing.size());
  // Scrambles the payload in place and yields the checksum the header needs, so everything to be
  // covered must already be appended.
  uint32_t checksum = InxScrambleSum(payload.data(), payload.size());

  Bytes file;
  PutBytes(file, kPackageMagic, sizeof kPackageMagic);
  PutU32(file, checksum);
  // A count set in the plan wins even when it disagrees with the entries written.
  PutU32(file, plan.count.value_or(static_cast<uint32_t>(plan.entries.size())));
  file.resize(sizeof(PackageHeader), 0);
  PutBytes(file, payload.data(), payload.size());
  return file;
}

PackageEntrySpec PackageEntryFor(const std::string& name, uint16_t mergeKind, const Bytes& source,
                                 const Bytes& produced, Bytes data, uint32_t flags) {
  PackageEntrySpec e;
  e.name = name;
  e.mergeKind = mergeKind;
  e.flags = flags;
  e.sourceSize = static_cast<uint32_t>(source.size());
  e.producedSize = static_cast<uint32_t>(produced.size());
  e.data = std::move(data);
  return e;
}

std::string PackageFileName(uint32_t updateId, uint32_t newVersion, uint32_t installedVersion) {
  char name[64];
  // Values 1, 16 and 15 give "00000001_00000010_0000000f.patch", 32 characters, so the buffer has
  // room to spare.
  std::snprintf(name, sizeof name, "%08x_%08x_%08x.patch", updateId, newVersion, installedVersion);
  return name;
}

}  // namespace vorq::pack
