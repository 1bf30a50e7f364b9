/*
 * Lays out Apex and Apxx records as bytes and wraps them as index files. The server, meta and Apxx
 * writers hand a count block and plain records to BuildInxFile. The client writer instead
 * assembles group table, key columns and data itself, scrambles them, and puts the header in front
 * last, because the header needs the sum of the scrambled bytes. Records keep the order the caller
 * gives; nothing is sorted here.
 */
#include "apex_pack.h"

#include <cstring>

#include "inx_pack.h"

namespace vorq::pack {
namespace {

// Copies the records as they lie in memory, so the layout of T is the layout in the file. The
// empty case skips memcpy, as an empty vector may return a null pointer.
template <typename T>
Bytes PlainArray(const std::vector<T>& records) {
  Bytes plain(records.size() * sizeof(T));
  if (!records.empty()) std::memcpy(plain.data(), records.data(), plain.size());
  return plain;
}

Bytes CountBlock(size_t count) {
  Bytes block;
  PutU32(block, static_cast<uint32_t>(count));
  return block;
}

}  // namespace

ApexRecord MakeApexRecord(uint32_t key, uint32_t id, uint8_t seed) {
  ApexRecord r;
  r.key.set(key);
  // With seed 2 and id 5 this is 0x02020202 + 5 = 0x02020207; with seed 0 it is the id itself. The
  // arithmetic is unsigned, so large ids wrap around.
  r.data1.set(0x01010101u * seed + id);
  r.id.set(id);
  r.data2.set(key ^ (0x9E3779B9u + seed));
  r.data3.set(static_cast<uint16_t>(id * 31 + seed));
  r.data4 = static_cast<uint8_t>(seed * 7 + key);
  return r;
}

ApexMetaRecord MakeApexMeta(uint8_t familySet, uint16_t firstRangeKey, uint16_t lastRangeKey,
                            uint16_t partNumber, uint32_t metaValue) {
  ApexMetaRecord m;
  m.familySet = familySet;
  m.firstRangeKey.set(firstRangeKey);
  m.lastRangeKey.set(lastRangeKey);
  m.partNumber.set(partNumber);
  m.metaValue.set(metaValue);
  return m;
}

Bytes BuildApexServerFile(const std::vector<ApexRecord>& records) {
  return BuildInxFile(kApexServerFamily, CountBlock(records.size()), PlainArray(records));
}

Bytes BuildApexMetaFile(const std::vector<ApexMetaRecord>& records) {
  return BuildInxFile(kApexMetaFamily, CountBlock(records.size()), PlainArray(records));
}

Bytes BuildApxxFile(const std::vector<ApxxItem>& items) {
  Bytes plain;
  for (const ApxxItem& item : items) {
    PutU32(plain, item.id);
    PutU32(plain, item.key);
  }
  return BuildInxFile(kApxxFamily, CountBlock(items.size()), std::move(plain));
}

Bytes BuildApexClientFile(const std::vector<ApexRecord>& records) {
  const size_t n = records.size();
  struct Group {
    uint16_t rangeKey;
    uint32_t first, members;
  };
  std::vector<Group> groups;
  for (size_t i = 0; i < n; ++i) {
    uint16_t rk = static_cast<uint16_t>(records[i].key.get() >> 16);
    // Only the last group is compared, so equal range keys must be adjacent to share a group. Keys
    // 0x00010005, 0x00010009 and 0x00020001 give range key 1 with first 0 and 2 members, then
    // range key 2 with first 2 and 1 member.
    if (groups.empty() || groups.back().rangeKey != rk)
      groups.push_back({rk, static_cast<uint32_t>(i), 0});
    ++groups.back().members;
  }
  const size_t g = groups.size();
  Bytes area;
  for (const Group& group : groups) {
    PutU16(area, group.rangeKey);
    // The factors follow the layout written below: 10 bytes per group entry (2 + 4 + 4), 3 per
    // record for the low key half and `data4`, and 14 per record for the remaining fields. With 2
    // groups and 3 records, a group whose first record is 2 gets 68 + 20 + 9 + 28 = 125. A change
    // to any of these columns must change this sum as well.
    PutU32(area, static_cast<uint32_t>(68 + 10 * g + 3 * n + 14 * group.first));
    PutU32(area, group.members);
  }
  for (const ApexRecord& r : records) PutU16(area, static_cast<uint16_t>(r.key.get()));
  for (const ApexRecord& r : records) PutU8(area, r.data4);
  for (const ApexRecord& r : records) {
    PutU32(area, r.data1.get());
    PutU32(area, r.id.get());
    PutU32(area, r.data2.get());
    PutU16(area, r.data3.get());
  }
  uint32_t sum = 0;
  // The sum is taken over the bytes after scrambling and wraps at 32 bits. The group count and the
  // two range keys written after the header are neither scrambled nor part of it.
  for (uint8_t& b : area) {
    b = InxScrambleByte(b);
    sum += b;
  }
  InxHeader header = InxMakeHeader(kApexClientFamily, sum);
  Bytes out;
  PutBytes(out, &header, sizeof header);
  PutU32(out, static_cast<uint32_t>(g));
  // These are the range keys of the first and last record as given, not the smallest and largest.
  // Without records both are 0, since front() and back() need a non-empty vector.
  PutU16(out, n ? static_cast<uint16_t>(records.front().key.get() >> 16) : 0);
  PutU16(out, n ? static_cast<uint16_t>(records.back().key.get() >> 16) : 0);
  PutBytes(out, area.data(), area.size());
  return out;
}

}  // namespace vorq::pack
