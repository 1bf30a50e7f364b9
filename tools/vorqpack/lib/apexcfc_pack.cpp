/*
 * Makes reproducible Apexcfc records and encodes a list of them into an index file: header, record
 * count, then the encoded records.
 */
#include "apexcfc_pack.h"

namespace vorq::pack {

ApexcfcRecord MakeApexcfcRecord(uint32_t key, uint32_t id, uint8_t seed) {
  ApexcfcRecord r{};
  r.key.set(key);
  r.id.set(id);
  // The sums are cut to one byte: seed 1, id 2 and i 3 give 1 + 10 + 51 = 62.
  for (size_t i = 0; i < sizeof r.payload1; ++i)
    r.payload1[i] = static_cast<uint8_t>(seed + id * 5 + i * 17);
  for (size_t i = 0; i < sizeof r.payload2; ++i)
    r.payload2[i] = static_cast<uint8_t>(seed ^ (key + i * 29));
  for (size_t i = 0; i < sizeof r.payload3; ++i)
    r.payload3[i] = static_cast<uint8_t>(seed + i * 43 + id);
  return r;
}

Bytes BuildApexcfcFile(std::vector<ApexcfcRecord> plain) {
  // Encoding changes the by-value copy in place, so the caller's records stay plain. It has to run
  // first, because the header carries the checksum it returns.
  uint32_t checksum = ApexcfcEncodeRecords(plain.data(), plain.size(), ApexcfcCrcMode::kCompute);
  InxHeader header = InxMakeHeader(kApexcfcFamily, checksum);
  Bytes out;
  PutBytes(out, &header, sizeof header);
  PutU32(out, static_cast<uint32_t>(plain.size()));
  PutBytes(out, plain.data(), plain.size() * sizeof(ApexcfcRecord));
  return out;
}

}  // namespace vorq::pack
