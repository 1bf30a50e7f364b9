/*
 * Turns entry descriptions into the bytes of SML files, SMLx files and merge patches. The patch
 * builder does not lay out entries itself: it calls BuildSmlFile, cuts the entry table out of the
 * result and gives each entry a new data offset, so both forms carry the same ids, keys and opaque
 * bytes.
 */
#include "sml_pack.h"

#include <cstring>
#include <new>

#include "inx_pack.h"

namespace vorq::pack {

Bytes BuildSmlFile(const std::vector<SmlEntrySpec>& entries) {
  // Each entry and its data side by side, the entry finding its data by a
  // self-relative offset, as a reader hands them over.
  std::vector<Bytes> held;
  std::vector<SmlEntryRef> pointers;
  held.reserve(entries.size());
  for (const SmlEntrySpec& s : entries) {
    SMLEntry e{};
    e.id.set(s.id);
    e.key.set(s.key);
    e.dataOffset.set(sizeof(SMLEntry));
    e.dataSize.set(static_cast<uint32_t>(s.data.size()));
    // The pattern makes opaque bytes predictable, and sums wrap at 256. Seed 1 and id 7 give 1, 2,
    // 3 and so on here, and 10, 41, 72 and so on in the second field.
    for (size_t i = 0; i < sizeof e.opaque1; ++i) e.opaque1[i] = static_cast<uint8_t>(s.seed + i);
    for (size_t i = 0; i < sizeof e.opaque2; ++i)
      e.opaque2[i] = static_cast<uint8_t>(s.seed * 3 + i * 31 + s.id);
    Bytes& b = held.emplace_back();
    PutBytes(b, &e, sizeof e);
    PutBytes(b, s.data.data(), s.data.size());
    // Taken only after both appends, since growing the buffer can move it and leave the reference
    // dangling.
    pointers.push_back(SmlEntryRef(b.data()));
  }
  SmlEncoded encoded;
  if (!SmlEncodeEntries(pointers.data(), static_cast<uint32_t>(pointers.size()), &encoded))
    throw std::bad_alloc();
  Bytes out;
  PutBytes(out, &encoded.header, sizeof encoded.header);
  PutBytes(out, encoded.countBlock, sizeof encoded.countBlock);
  if (encoded.table.data())
    PutBytes(out, encoded.table.data(), size_t{encoded.count} * sizeof(SMLEntry));
  if (encoded.data.data()) PutBytes(out, encoded.data.data(), encoded.dataSize);
  return out;
}

SmlxRecord MakeSmlxRecord(uint32_t id, uint32_t key) {
  SmlxRecord r;
  r.id.set(id);
  r.key.set(key);
  return r;
}

Bytes BuildSmlxFile(const std::vector<SmlxRecord>& records) {
  Bytes block;
  PutU32(block, static_cast<uint32_t>(records.size()));
  Bytes plain;
  PutBytes(plain, records.data(), records.size() * sizeof(SmlxRecord));
  return BuildInxFile(kSmlxFamily, block, std::move(plain));
}

Bytes BuildSmlPatch(const std::vector<uint32_t>& deleted, const std::vector<SmlEntrySpec>& added) {
  Bytes out;
  PutU32(out, 0x5A5A5A5A);
  PutU32(out, static_cast<uint32_t>(deleted.size()));
  PutU32(out, static_cast<uint32_t>(added.size()));
  for (uint32_t id : deleted) PutU32(out, id);
  // The entries as the file builder lays them out (its opaque bytes), then
  // rebased onto the patch.
  Bytes file = BuildSmlFile(added);
  Bytes table(file.begin() + kSmlFrame, file.begin() + kSmlFrame + added.size() * sizeof(SMLEntry));
  // The table must be unscrambled before its fields can be changed. The entries then go into the
  // patch in this plain form.
  SmlScramble(table.data(), table.size());
  // The first data block follows the 12-byte head, the deleted ids at 4 bytes each, and the whole
  // table. Two deleted ids put it at 20 plus the table's size, and a first block of 5 bytes puts
  // the second 5 further on.
  uint32_t at = static_cast<uint32_t>(out.size() + table.size());
  Bytes data;
  for (size_t i = 0; i < added.size(); ++i) {
    SMLEntry e;
    std::memcpy(&e, table.data() + i * sizeof(SMLEntry), sizeof e);
    e.dataOffset.set(at);
    PutBytes(out, &e, sizeof e);
    data.insert(data.end(), added[i].data.begin(), added[i].data.end());
    at += static_cast<uint32_t>(added[i].data.size());
  }
  SmlScramble(data.data(), data.size());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace vorq::pack
