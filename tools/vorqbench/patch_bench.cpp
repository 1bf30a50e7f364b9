// patch_bench SOURCE PATCH OUTPUT: ApplyBinaryPatch of a BSDIFF40 patch to a
// source file, best of three runs; scripts/bench.sh times Debian's bspatch on
// the same files and compares the two outputs byte for byte. Prints
// "ROW|patch|source bytes|ms".

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_files.h"
#include "component/binary_patch.h"
#include "platform/file.h"

int wmain(int argc, wchar_t** argv) {
  using namespace vorq;
  if (argc != 4) {
    std::fprintf(stderr, "usage: patch_bench SOURCE PATCH OUTPUT\n");
    return 2;
  }
  std::vector<uint8_t> patch, source;
  if (!platform::ReadWholeFile(argv[2], &patch) || !platform::ReadWholeFile(argv[1], &source)) {
    std::fprintf(stderr, "cannot read the patch or the source\n");
    return 1;
  }
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    int64_t t0 = platform::PerformanceCounter();
    bool ok = ApplyBinaryPatch(argv[1], argv[3], patch.data(), static_cast<uint32_t>(patch.size()));
    int64_t t1 = platform::PerformanceCounter();
    if (!ok) {
      std::fprintf(stderr, "ApplyBinaryPatch failed\n");
      return 1;
    }
    best = std::min(best, bench::Seconds(t0, t1));
  }
  std::printf("ROW|patch|%zu|%.1f\n", source.size(), best * 1000);
  return 0;
}
