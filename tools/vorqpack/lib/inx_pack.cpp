/*
 * Assembles index files and a Gen patch as byte vectors, and reads the leading fields of an index
 * back for display. Fixed-size records go through BuildInxFile, whose callers prepare the count
 * block to match the family. Gen records vary in length, so BuildGenFile lays out its file itself
 * and depends on the length stored inside each record.
 */
#include "inx_pack.h"

#include <cstring>
#include <stdexcept>

#include "inx/component_file_format.h"

namespace vorq::pack {

Bytes BuildInxFile(const InxFamily& family, const Bytes& countBlock, Bytes plainRecords) {
  if (countBlock.size() != family.countBlockLength) throw std::invalid_argument("count block size");
  if (plainRecords.size() % family.recordSize != 0) throw std::invalid_argument("record size");
  // InxEncodeArea rewrites the records in place and returns their checksum, so it must run before
  // the header is made and the records are copied out. The by-value parameter keeps the caller's
  // records plain.
  uint32_t checksum =
      InxEncodeArea(family, plainRecords.data(), plainRecords.size() / family.recordSize);
  InxHeader header = InxMakeHeader(family, checksum);
  Bytes out;
  out.reserve(family.headerLength + countBlock.size() + plainRecords.size());
  PutBytes(out, &header, sizeof header);
  // Zeros fill any gap between the header struct and the family's header length, so the count
  // block starts at headerLength.
  out.resize(family.headerLength, 0);
  PutBytes(out, countBlock.data(), countBlock.size());
  PutBytes(out, plainRecords.data(), plainRecords.size());
  return out;
}

GnRecord MakeGnRecord(uint32_t key, uint8_t seed, uint16_t plainWord) {
  GnRecord r;
  r.key.set(key);
  // Each byte keeps the low 8 bits: seed 1 and key 100 give 701, stored as 189, then 714, stored
  // as 202.
  for (size_t i = 0; i < sizeof r.payload; ++i)
    r.payload[i] = static_cast<uint8_t>(seed + key * 7 + i * 13);
  r.plainWord.set(plainWord);
  return r;
}

Bytes BuildGnFile(const std::vector<GnRecord>& records) {
  uint32_t lowest = 0, highest = 0;
  for (const GnRecord& r : records) {
    uint32_t k = r.key.get();
    // Zero doubles as "none yet", so keys 0, 9, 4 give lowest 4 and highest 9, while the count
    // still includes all three.
    if (k != 0 && (lowest == 0 || k < lowest)) lowest = k;
    if (k > highest) highest = k;
  }
  Bytes block;
  PutU32(block, static_cast<uint32_t>(records.size()));
  PutU32(block, lowest);
  PutU32(block, highest);
  PutU32(block, 0);
  Bytes plain(records.size() * sizeof(GnRecord));
  if (!records.empty()) std::memcpy(plain.data(), records.data(), plain.size());
  return BuildInxFile(kGnFamily, block, std::move(plain));
}

Bytes MakeGenRecord(uint32_t key, uint16_t length, uint8_t seed) {
  if (length < kGenMinRecord) throw std::invalid_argument("Gen record below 41 bytes");
  Bytes r;
  PutU8(r, 'G');
  PutU8(r, 'R');
  PutU16(r, length);
  PutU32(r, key);
  while (r.size() < length) r.push_back(static_cast<uint8_t>(seed + r.size() * 11 + key));
  return r;
}

Bytes BuildGenFile(const std::vector<Bytes>& plainRecords) {
  Bytes area;
  for (const Bytes& r : plainRecords) PutBytes(area, r.data(), r.size());
  uint32_t checksum = 0;
  if (!GenEncodeArea(area.data(), area.size(), static_cast<uint32_t>(plainRecords.size()),
                     &checksum))
    throw std::invalid_argument("Gen records do not walk by their lengths");
  InxHeader header = InxMakeHeader(kGnFamily, checksum);
  Bytes out;
  PutBytes(out, &header, sizeof header);
  PutU32(out, static_cast<uint32_t>(plainRecords.size()));
  PutU32(out, 0);
  PutU32(out, 0);
  PutBytes(out, area.data(), area.size());
  return out;
}

Bytes BuildGenPatch(const std::vector<uint32_t>& deleted, uint32_t deletedLength,
                    const std::vector<Bytes>& added, size_t extraAdded) {
  Bytes area;
  for (const Bytes& r : added) PutBytes(area, r.data(), r.size());
  area.resize(area.size() + extraAdded, 0x5A);
  Bytes p;
  PutU32(p, static_cast<uint32_t>(deleted.size()));
  PutU32(p, deletedLength);
  // The area length includes the extra bytes but the record count does not: two 41-byte records
  // with extraAdded 3 give 2 and 85.
  PutU32(p, static_cast<uint32_t>(added.size()));
  PutU32(p, static_cast<uint32_t>(area.size()));
  for (uint32_t k : deleted) PutU32(p, k);
  PutBytes(p, area.data(), area.size());
  return p;
}

Bytes BuildComponentFile(const std::vector<ComponentFileEntry>& entries) {
  Bytes block;
  PutU32(block, static_cast<uint32_t>(entries.size()));
  PutU32(block, 0);
  Bytes plain;
  for (const ComponentFileEntry& e : entries) {
    // Offering one byte less than the field guarantees a terminating zero; a longer name makes
    // PutFixedText throw.
    PutFixedText(plain, e.name, kComponentNameField - 1);
    plain.push_back(0);
    PutBytes(plain, e.digest.data(), e.digest.size());
  }
  return BuildInxFile(kComponentFileFamily, block, std::move(plain));
}

bool SummarizeInx(const Bytes& file, InxSummary* out) {
  if (file.size() < sizeof(InxHeader) + 4) return false;
  InxHeader h;
  std::memcpy(&h, file.data(), sizeof h);
  out->magic.assign(h.magic, kInxMagicLength);
  out->versionMajor = h.versionMajor;
  out->versionMinor = h.versionMinor;
  // The owner may fill its field without a terminator, hence the bounded length.
  out->owner.assign(h.owner, strnlen(h.owner, kInxOwnerField));
  out->checksum = h.checksum.get();
  out->count = GetU32(file, sizeof(InxHeader));
  out->length = file.size();
  return true;
}

}  // namespace vorq::pack
