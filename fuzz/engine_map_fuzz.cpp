// The engine map "engnmap.dat": decoded whole; a map that decodes is encoded
// again and decodes to the same entries.

#include <cstring>
#include <vector>

#include "enginemap/engine_map_format.h"
#include "fuzz_support.h"

using namespace vorq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes file = fuzz::Copy(data, size);
  // The guard keeps the store inside the buffer and the length from wrapping. An empty entry area
  // is still summed.
  if (fuzz::kFixChecksum && file.size() >= sizeof(EngineMapHeader))
    StoreLeU32(
        file.data() + offsetof(InxHeader, checksum),
        InxByteSum(file.data() + sizeof(EngineMapHeader), file.size() - sizeof(EngineMapHeader)));
  EngineMapHeader header;
  std::vector<EngineMapEntry> entries;
  if (DecodeEngineMap(file.data(), file.size(), &header, &entries) != EngineMapDefect::kNone)
    return 0;
  // An accepted map is exactly as long as its entry count implies, so trailing bytes must have
  // been refused.
  FUZZ_CHECK(EngineMapFileLength(static_cast<uint32_t>(entries.size())) == file.size());
  std::vector<uint8_t> again = EncodeEngineMap(entries.data(), entries.size());
  EngineMapHeader header2;
  std::vector<EngineMapEntry> entries2;
  // The second header is decoded but not compared; the round trip is judged by entry count and
  // entry bytes.
  FUZZ_CHECK(DecodeEngineMap(again.data(), again.size(), &header2, &entries2) ==
             EngineMapDefect::kNone);
  FUZZ_CHECK(entries2.size() == entries.size());
  // With no entries the vectors' data may be null, which memcmp must not be given.
  FUZZ_CHECK(entries.empty() || std::memcmp(entries.data(), entries2.data(),
                                            entries.size() * sizeof(EngineMapEntry)) == 0);
  return 0;
}
