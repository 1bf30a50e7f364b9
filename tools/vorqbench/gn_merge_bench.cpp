// gn_merge_bench [FOLDER]: IncUpdtMergeInxForInternet through the loaded DLL
// on an installed Gn index of N records and 20 incremental files of 1 % of N
// each, for N = 250,000 to 2,000,000. For each N: the merge's time, the
// process's peak memory, and the ratio to copying the same input files.

#include <cmath>
#include <cstdio>
#include <string>

#include "bench_files.h"
#include "gn_case.h"
#include "update_index_pack.h"
#include "vorqupdt.h"

namespace {

using namespace vorq;

// Minors run from 2 to 1 + kSteps, which is 21; the index plans, the step files and the input
// totals all depend on this count.
constexpr int kSteps = 20;

bool Write(const std::wstring& path, const pack::Bytes& bytes) {
  return platform::WriteWholeFile(path.c_str(), bytes.data(), bytes.size());
}

// Step(L"\\gn", 2) gives \gn043802.inx; callers put the separator in the prefix, so the result is
// appended directly to a folder path.
std::wstring Step(const wchar_t* prefix, int minor) {
  wchar_t name[32];
  swprintf(name, 32, L"%ls0438%02d.inx", prefix, minor);
  return name;
}

// Installed at D(438, 1); the update brings the daily steps (438, 2) to
// (438, 21).
bool LayOut(const std::wstring& root, uint32_t n) {
  std::wstring product = root + L"\\product", download = root + L"\\download",
               update = root + L"\\update";
  // The root comes first because the other three folders lie inside it.
  for (const std::wstring& f : {root, product, download, update})
    if (!platform::FolderExists(f.c_str()) && !platform::CreateFolder(f.c_str())) return false;
  pack::UpdateIndexSpec plan;
  plan.body =
      pack::TextBytes(pack::BuildSeriesText(pack::LongSeries(437, std::string(1 + kSteps, 'D'))));
  plan.major = 438;
  plan.minor = 1 + kSteps;
  if (!Write(download + L"\\00000001_index.dat", pack::BuildUpdateIndex(plan))) return false;
  // Both index files share one body and differ only in the minor: 21 in the download folder, 1 in
  // the product folder.
  plan.minor = 1;
  if (!Write(product + L"\\00000001_index.dat", pack::BuildUpdateIndex(plan))) return false;
  // The installed records are numbered 1, 3, 5 and so on up to 2n - 1, leaving the even numbers
  // free for the steps to fall between.
  if (!bench::WriteGnFileStreamed((product + L"\\genmlwnm.inx").c_str(), n, [](uint32_t i) {
        return pack::MakeGnRecord(2 * i + 1, 0, static_cast<uint16_t>(i));
      }))
    return false;
  for (int s = 2; s <= 1 + kSteps; ++s) {
    // The seed depends on n and the step, so every run writes the same files while each step gets
    // its own sequence. It must not be zero, because this xorshift would then return zero forever;
    // for n = 250,000 and step 2 it is 7,750,002.
    uint32_t state = n * 31u + static_cast<uint32_t>(s);
    auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return state;
    };
    if (!bench::WriteGnFileStreamed((update + Step(L"\\gn", s)).c_str(), n / 100,
                                    [&](uint32_t) {
                                      // Draws lie between 0 and 2n + 1, in no order and possibly
                                      // repeated, so some match an installed odd number and others
                                      // are new.
                                      return pack::MakeGnRecord(next() % (2 * n + 2),
                                                                static_cast<uint8_t>(s), 0);
                                    }) ||
        !Write(update + Step(L"\\bk", s), pack::BuildGnFile({})))
      return false;
  }
  return Write(update + L"\\inccmpnt.lst", pack::BuildComponentFile({}));
}

// Copies the merge's input files into a scratch folder.
bool CopyInputs(const std::wstring& root) {
  std::wstring scratch = root + L"\\copy";
  if (!platform::FolderExists(scratch.c_str()) && !platform::CreateFolder(scratch.c_str()))
    return false;
  bool ok = platform::CopyFileTo((root + L"\\product\\genmlwnm.inx").c_str(),
                                 (scratch + L"\\genmlwnm.inx").c_str(), false);
  for (int s = 2; ok && s <= 1 + kSteps; ++s)
    ok = platform::CopyFileTo((root + L"\\update" + Step(L"\\gn", s)).c_str(),
                              (scratch + Step(L"\\gn", s)).c_str(), false);
  return ok;
}

// The inner block destroys the listing before the folder itself is removed, as an open search can
// keep a Windows folder from going away.
void RemoveTree(const std::wstring& folder) {
  {
    platform::DirectoryListing list((folder + L"\\*").c_str());
    while (list.Next()) {
      std::wstring path = folder + L"\\" + list.name();
      if (list.is_folder())
        RemoveTree(path);
      else
        platform::RemoveFile(path.c_str());
    }
  }
  platform::RemoveFolder(folder.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring base = argc > 1 ? argv[1] : std::wstring(temp) + L"vorq_gn_merge_bench";
  HMODULE dll = LoadLibraryW(L"vorqupdt.dll");
  auto merge = dll ? reinterpret_cast<IncUpdtMergeInxForInternetFn>(
                         GetProcAddress(dll, "IncUpdtMergeInxForInternet"))
                   : nullptr;
  if (!merge) {
    std::fprintf(stderr, "cannot load vorqupdt.dll\n");
    return 1;
  }
  const double mib = 1024.0 * 1024.0;
  std::printf("%10s %10s %10s %8s %12s %14s %12s\n", "N", "merge ms", "copy ms", "ratio",
              "ms / NlogN", "peak WS MiB", "input MiB");
  // Ascending N: each merge needs more than the one before, so the peak
  // after it is its own.
  for (uint32_t n : {250000u, 500000u, 1000000u, 2000000u}) {
    // Each size has its own root, such as the base followed by _250000, so no run starts from
    // files that an earlier merge has touched.
    std::wstring root = base + L"_" + std::to_wstring(n);
    if (!LayOut(root, n) || !CopyInputs(root)) {
      std::fprintf(stderr, "cannot lay out N = %u\n", n);
      return 1;
    }
    int64_t c0 = platform::PerformanceCounter();
    // The call during the layout already read and wrote these files, so the timed copy and the
    // merge after it both find the inputs recently used.
    bool copied = CopyInputs(root);  // the first copy warmed the cache
    int64_t c1 = platform::PerformanceCounter();
    // The paths are built before the clock starts, so the measured span holds only the merge call.
    std::wstring product = root + L"\\product", download = root + L"\\download",
                 update = root + L"\\update";
    unsigned status = 0;
    int64_t m0 = platform::PerformanceCounter();
    int result = merge(product.c_str(), download.c_str(), update.c_str(), &status);
    int64_t m1 = platform::PerformanceCounter();
    uint64_t ws = 0, pb = 0;
    // Read straight after the merge, since the process-wide peak never falls and later work could
    // raise it.
    bench::PeakMemory(&ws, &pb);
    if (!copied || result != 1) {
      std::fprintf(stderr, "N = %u: merge result %d, status %u\n", n, result, status);
      return 1;
    }
    double mergeMs = bench::Seconds(m0, m1) * 1000, copyMs = bench::Seconds(c0, c1) * 1000;
    // Each Gn file takes 76 bytes plus 40 per record. For N = 250,000 that is 10,000,076 bytes
    // installed and 20 times 100,076 in the steps, together 12,001,596 bytes or about 11.4 MiB.
    double input = 76.0 + 40.0 * n + kSteps * (76.0 + 40.0 * (n / 100));
    // Counts installed and incremental records together: 250,000 + 20 * 2,500 = 300,000. The time
    // is divided by total * log2(total), so a column that stays level as N grows means the merge
    // scales like a sort.
    double total = n + kSteps * (n / 100.0);
    std::printf("%10u %10.1f %10.1f %8.2f %12.3g %14.1f %12.1f\n", n, mergeMs, copyMs,
                mergeMs / copyMs, mergeMs / (total * std::log2(total)), ws / mib, input / mib);
    // Frees the disk space before the next size, which needs twice as much.
    RemoveTree(root);
  }
  return 0;
}
