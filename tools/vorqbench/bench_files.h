#pragma once

// Large Gn files for the benchmarks, streamed out in blocks so that writing
// them does not raise the peak memory that a benchmark measures.

#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "inx/gn_format.h"
#include "inx_pack.h"
#include "platform/file.h"
#include "platform/system.h"

namespace vorq::bench {

// A Gn index of `count` records, record i made by `make(i)`.
template <typename Make>
bool WriteGnFileStreamed(const wchar_t* path, uint32_t count, Make&& make) {
  constexpr uint32_t kChunk = 4096;
  platform::File f;
  if (!f.Open(path, platform::FileAccess::kWrite, platform::FileCreate::kCreateAlways))
    return false;
  InxHeader header = InxMakeHeader(kGnFamily, 0);
  GnCountBlock block{};
  block.recordCount.set(count);
  uint32_t lowest = 0, highest = 0;
  if (!f.WriteExact(&header, sizeof header) || !f.WriteExact(&block, sizeof block)) return false;
  std::vector<GnRecord> chunk(kChunk);
  uint32_t sum = 0;
  for (uint32_t done = 0; done < count; done += kChunk) {
    uint32_t n = std::min(kChunk, count - done);
    for (uint32_t i = 0; i < n; ++i) {
      chunk[i] = make(done + i);
      uint32_t k = chunk[i].key.get();
      if (k != 0 && (lowest == 0 || k < lowest)) lowest = k;
      highest = std::max(highest, k);
    }
    sum += InxEncodeRecords(reinterpret_cast<uint8_t*>(chunk.data()), n, sizeof(GnRecord),
                            kGnFamily.exempt);
    if (!f.WriteExact(chunk.data(), n * sizeof(GnRecord))) return false;
  }
  header.checksum.set(sum);
  block.lowestKey.set(lowest);
  block.highestKey.set(highest);
  return f.Seek(0, platform::SeekFrom::kBegin) && f.WriteExact(&header, sizeof header) &&
         f.WriteExact(&block, sizeof block);
}

inline double Seconds(int64_t from, int64_t to) {
  return static_cast<double>(to - from) / static_cast<double>(platform::PerformanceFrequency());
}

// The process's peak working set and peak private bytes so far.
inline void PeakMemory(uint64_t* workingSet, uint64_t* privateBytes) {
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  *workingSet = pmc.PeakWorkingSetSize;
  *privateBytes = pmc.PeakPagefileUsage;
}

}  // namespace vorq::bench
