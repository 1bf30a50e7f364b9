// gn_read_bench [RECORDS [FOLDER]]: GnGetInxData on a Gn index of RECORDS
// records (1,000,000, 40 MB, unless told) against a plain read of the same
// file into memory, in one run: both times, their ratio and the process's
// peak memory, and "ROW|read|records|GnGetInxData ms|plain ms|bytes per
// record" for scripts/bench.sh.

#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_files.h"
#include "inx/gn_index.h"
#include "inx_pack.h"
#include "platform/file.h"
#include "platform/system.h"

namespace {

using namespace vorq;

constexpr uint32_t kChunk = 4096;
uint32_t kRecords = 1000000;

bool WriteBigGnFile(const wchar_t* path) {
  return bench::WriteGnFileStreamed(path, kRecords, [](uint32_t i) {
    return pack::MakeGnRecord(i + 1, 7, static_cast<uint16_t>(i % kChunk));
  });
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t folder[MAX_PATH];
  if (argc > 1) kRecords = static_cast<uint32_t>(wcstoul(argv[1], nullptr, 10));
  if (kRecords == 0) return 2;
  if (argc > 2) {
    wcsncpy(folder, argv[2], MAX_PATH - 1);
    folder[MAX_PATH - 1] = 0;
  } else {
    GetTempPathW(MAX_PATH, folder);
  }
  std::wstring path = std::wstring(folder) + L"\\gn_bench.inx";
  if (!WriteBigGnFile(path.c_str())) {
    std::fprintf(stderr, "cannot write the benchmark file\n");
    return 1;
  }
  uint64_t fileSize = 76 + uint64_t{kRecords} * 40;
  uint64_t ws0, pb0;
  bench::PeakMemory(&ws0, &pb0);

  double plainBest = 1e9, gnBest = 1e9;
  for (int round = 0; round < 4; ++round) {  // the first round warms the cache
    int64_t t0 = platform::PerformanceCounter();
    {
      std::vector<uint8_t> bytes;
      if (!platform::ReadWholeFile(path.c_str(), &bytes) || bytes.size() != fileSize) return 1;
    }
    int64_t t1 = platform::PerformanceCounter();
    InxData<GnRecord> data;
    unsigned status = 0;
    if (!GnGetInxData(path.c_str(), kInxRoleInstalled, &data, &status) ||
        data.recordCount() != kRecords) {
      std::fprintf(stderr, "GnGetInxData failed: %u\n", status);
      return 1;
    }
    int64_t t2 = platform::PerformanceCounter();
    InxDataRelease(&data);
    if (round > 0) {
      plainBest = std::min(plainBest, bench::Seconds(t0, t1));
      gnBest = std::min(gnBest, bench::Seconds(t1, t2));
    }
  }
  uint64_t ws, pb;
  bench::PeakMemory(&ws, &pb);
  platform::RemoveFile(path.c_str());
  double mib = 1024.0 * 1024.0;
  double limit = 1.1 * static_cast<double>(fileSize) + 8 * mib;
  std::printf("file               %.1f MiB (%u records)\n", fileSize / mib, kRecords);
  std::printf("plain read         %.2f ms\n", plainBest * 1000);
  std::printf("GnGetInxData       %.2f ms\n", gnBest * 1000);
  std::printf("ratio              %.2f (target at most 2)\n", gnBest / plainBest);
  std::printf("peak working set   %.1f MiB (%.1f MiB before reading)\n", ws / mib, ws0 / mib);
  std::printf("peak private bytes %.1f MiB (%.1f MiB before reading)\n", pb / mib, pb0 / mib);
  // The working set is what Wine accounts faithfully; the private-bytes
  // peak is shown for runs on Windows. What the read costs is the growth of
  // the peak over the process as it stood before reading (program image,
  // runtime, the file just written), which the limit bounds.
  double grown = static_cast<double>(ws > ws0 ? ws - ws0 : 0);
  std::printf("peak growth        %.1f MiB while reading\n", grown / mib);
  std::printf("memory limit       %.1f MiB (1.1 x file + 8 MiB): %s\n", limit / mib,
              grown <= limit ? "met" : "exceeded");
  std::printf("ROW|read|%u|%.2f|%.2f|%.1f\n", kRecords, gnBest * 1000, plainBest * 1000,
              grown / kRecords);
  return 0;
}
