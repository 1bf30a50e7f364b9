// The bytes read at a host executable's marker place, judged by both rules.
// The marker has no checksum: the fixed variant puts the marker's first
// bytes in place so that the comparison's later bytes are reached.

#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "update/update_config.h"

using namespace vorq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const HostMarkerRule* rule : {&kHostMarkerExpected, &kHostMarkerMarked}) {
    fuzz::Bytes read = fuzz::Copy(data, std::min(size, kHostMarkerReadSize));
    if (fuzz::kFixChecksum && !read.empty())
      std::memcpy(read.data(), rule->marker.data(), std::min(read.size(), rule->marker.size() / 2));
    HostMarkerFinding f = CompareHostMarker(*rule, fuzz::ConstView(read));
    bool same = read.size() >= rule->marker.size() &&
                std::memcmp(read.data(), rule->marker.data(), rule->marker.size()) == 0;
    FUZZ_CHECK((f == HostMarkerFinding::kMatch) == same);
  }
  return 0;
}
