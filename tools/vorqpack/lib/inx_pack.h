#pragma once

// Writers of the INX files that the library only reads: Gn incremental and
// installed indexes, Gen indexes and "inccmpnt.lst". Pure byte builders; the
// caller writes the file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "inx/gn_format.h"
#include "inx/inx_frame.h"
#include "pack_bytes.h"

namespace vorq::pack {

// A file of a fixed-record family: header with the checksum, the given count
// block, and the plain records scrambled as the family stores them.
Bytes BuildInxFile(const InxFamily& family, const Bytes& countBlock, Bytes plainRecords);

// A plain Gn record: the key, a payload derived from `seed`, the plain word.
GnRecord MakeGnRecord(uint32_t key, uint8_t seed = 0, uint16_t plainWord = 0);
// A Gn index of the records in the given order, with the count block a
// writer fills: count, lowest non-zero key, highest key, 0.
Bytes BuildGnFile(const std::vector<GnRecord>& records);

// A plain Gen record of `length` bytes (at least 41): "GR", length, key and a
// payload derived from `seed`.
Bytes MakeGenRecord(uint32_t key, uint16_t length, uint8_t seed = 0);
Bytes BuildGenFile(const std::vector<Bytes>& plainRecords);
// A Gen patch: the deleted keys, the installed length they are declared to
// remove, and the added plain records, followed by `extraAdded` bytes of
// the added area that no record covers.
Bytes BuildGenPatch(const std::vector<uint32_t>& deleted, uint32_t deletedLength,
                    const std::vector<Bytes>& added, size_t extraAdded = 0);

struct ComponentFileEntry {
  std::string name;
  std::array<uint8_t, 16> digest;
};
Bytes BuildComponentFile(const std::vector<ComponentFileEntry>& entries);

// What a header and count block say, for printing.
struct InxSummary {
  std::string magic;
  int versionMajor, versionMinor;
  std::string owner;
  uint32_t checksum;
  uint32_t count;
  uint64_t length;
};
bool SummarizeInx(const Bytes& file, InxSummary* out);

}  // namespace vorq::pack
