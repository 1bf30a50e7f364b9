// merge_bench gn|db N[,N...] [--rounds R] [FOLDER]: the signature merge
// through the loaded DLL (IncUpdtMergeInxForInternet) against its floor,
// measured in the same run on the same data, R times a size (default 1).
//
//   gn  an installed Gn index of N records and 20 daily Gn files of 1 % of N
//       each, with keys that repeat (the other families of the update are a
//       few records each);
//   db  a whole database of N records over every family (GenerateSignatureDb)
//       and its daily update of 0.5 % changes.
//
// The floor is the least work the merge's outputs need: every input file read
// once, its record bytes unscrambled and summed; then as many bytes as the
// merge wrote scrambled and summed, written and flushed, and digested once.
// Each phase around the merge works in 1 MiB pieces, so the process's peak
// working set after the merge, less the working set before it, is the
// merge's own. One line a size: "ROW|merge gn|N|merge ms|floor ms|bytes per
// installed record|bytes per record held".

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_files.h"
#include "common/md5.h"
#include "common/os_util.h"
#include "gn_case.h"
#include "inx/inx_scramble.h"
#include "signature_db.h"
#include "update_index_pack.h"
#include "vorqupdt.h"

namespace {

using namespace vorq;

constexpr int kSteps = 20;
constexpr size_t kPiece = 1 << 20;
constexpr InxExempt kNoExempt{};

std::wstring Wide(const std::string& s) {
  return std::wstring(s.begin(), s.end());
}

bool EnsureFolder(const std::wstring& f) {
  return platform::FolderExists(f.c_str()) || platform::CreateFolder(f.c_str());
}

bool Write(const std::wstring& path, const pack::Bytes& bytes) {
  return platform::WriteWholeFile(path.c_str(), bytes.data(), bytes.size());
}

std::wstring Step(const wchar_t* prefix, int minor) {
  wchar_t name[32];
  swprintf(name, 32, L"%ls0438%02d.inx", prefix, minor);
  return name;
}

// Installed at D(438, 1); the update brings the daily steps (438, 2) to
// (438, 21) of the Gn family, and a few records of every other family.
bool LayOutGn(const std::wstring& root, uint32_t n) {
  std::wstring product = root + L"\\product", download = root + L"\\download",
               update = root + L"\\update";
  for (const std::wstring& f : {root, product, product + L"\\logs", download, update})
    if (!EnsureFolder(f)) return false;
  pack::UpdateIndexSpec plan;
  plan.body =
      pack::TextBytes(pack::BuildSeriesText(pack::LongSeries(437, std::string(1 + kSteps, 'D'))));
  plan.major = 438;
  plan.minor = 1 + kSteps;
  if (!Write(download + L"\\00000001_index.dat", pack::BuildUpdateIndex(plan))) return false;
  plan.minor = 1;
  if (!Write(product + L"\\00000001_index.dat", pack::BuildUpdateIndex(plan))) return false;
  if (!bench::WriteGnFileStreamed((product + L"\\genmlwnm.inx").c_str(), n, [](uint32_t i) {
        return pack::MakeGnRecord(2 * i + 1, 0, static_cast<uint16_t>(i));
      }))
    return false;
  std::vector<pack::SeriesStep> steps;
  for (int s = 2; s <= 1 + kSteps; ++s) {
    steps.push_back({'D', 438, static_cast<uint32_t>(s)});
    uint32_t state = n * 31u + static_cast<uint32_t>(s);
    auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return state;
    };
    if (!bench::WriteGnFileStreamed((update + Step(L"\\gn", s)).c_str(), n / 100,
                                    [&](uint32_t) {
                                      return pack::MakeGnRecord(next() % (2 * n + 2),
                                                                static_cast<uint8_t>(s), 0);
                                    }) ||
        !Write(update + Step(L"\\bk", s), pack::BuildGnFile({})))
      return false;
  }
  // The merge walks every family: each needs its meta index and step files.
  for (const pack::SampleFile& f : pack::ApexFamilyFiles(1, steps, true))
    if (f.folder != "expected" && !Write(root + L"\\" + Wide(f.folder + "\\" + f.name), f.bytes))
      return false;
  return Write(update + L"\\inccmpnt.lst", pack::BuildComponentFile({}));
}

// The generator's files, written through the platform layer.
class FolderSink final : public pack::DbSink {
 public:
  explicit FolderSink(std::wstring root) : root_(std::move(root)) {}
  bool ok() const { return ok_; }
  void Folder(const std::string& folder) override { ok_ = EnsureFolder(Path(folder, "")) && ok_; }
  void Open(const std::string& folder, const std::string& name) override {
    ok_ = file_.Open(Path(folder, name).c_str(), platform::FileAccess::kWrite,
                     platform::FileCreate::kCreateAlways) &&
          ok_;
  }
  void Append(const uint8_t* data, size_t size) override {
    ok_ = (size == 0 || file_.WriteExact(data, size)) && ok_;
  }
  void RewriteHead(const uint8_t* data, size_t size) override {
    ok_ = file_.Seek(0, platform::SeekFrom::kBegin) && file_.WriteExact(data, size) && ok_;
  }
  void Close() override { file_.Close(); }

 private:
  std::wstring Path(const std::string& folder, const std::string& name) const {
    return root_ + L"\\" + Wide(folder) + (name.empty() ? L"" : L"\\" + Wide(name));
  }
  std::wstring root_;
  platform::File file_;
  bool ok_ = true;
};

bool LayOutDb(const std::wstring& root, uint32_t n) {
  if (!EnsureFolder(root)) return false;
  pack::SignatureDbPlan plan;
  plan.records = n;
  FolderSink sink(root);
  pack::GenerateSignatureDb(plan, sink);
  return sink.ok();
}

void ListFiles(const std::wstring& folder, std::vector<std::wstring>* out) {
  platform::DirectoryListing list((folder + L"\\*").c_str());
  while (list.Next())
    if (!list.is_folder()) out->push_back(folder + L"\\" + list.name());
}

// The files of the three folders that the merge reads: everything but the
// daily steps' "bk" files, whose presence alone it asks about.
std::vector<std::wstring> MergeInputs(const std::wstring& product, const std::wstring& download,
                                      const std::wstring& update) {
  std::vector<std::wstring> all, inputs;
  for (const std::wstring& folder : {product, download, update}) ListFiles(folder, &all);
  for (const std::wstring& path : all) {
    std::wstring name = path.substr(path.rfind(L'\\') + 1);
    if (_wcsnicmp(name.c_str(), L"bk", 2) != 0) inputs.push_back(path);
  }
  return inputs;
}

// What the merge wrote: the index and part files in updateFolder that were
// not there before it (the new meta index and the "bk" files stay, unread
// or only read).
uint64_t WrittenBytes(const std::wstring& update, const std::vector<std::wstring>& before) {
  uint64_t written = 0;
  platform::DirectoryListing list((update + L"\\*.inx").c_str());
  while (list.Next()) {
    std::wstring path = update + L"\\" + list.name();
    if (std::find(before.begin(), before.end(), path) == before.end()) written += list.size();
  }
  return written;
}

// Floor, first half: every input read once, in pieces, its bytes past the
// frame unscrambled and summed.
bool FloorRead(const std::vector<std::wstring>& inputs, std::vector<uint8_t>& piece) {
  uint32_t sum = 0;
  for (const std::wstring& path : inputs) {
    platform::File f;
    if (!f.Open(path.c_str(), platform::FileAccess::kRead, platform::FileCreate::kOpenExisting))
      return false;
    for (bool first = true;; first = false) {
      size_t got = 0;
      if (!f.Read(piece.data(), piece.size(), &got)) return false;
      if (got == 0) break;
      size_t skip = first ? std::min<size_t>(got, 76) : 0;
      sum += InxDecodeRecords(piece.data() + skip, got - skip, 1, kNoExempt);
    }
  }
  return sum != 0xFFFFFFFF || !inputs.empty();  // keeps the sum live
}

// Floor, second half: `bytes` scrambled and summed, written, flushed, and
// digested once.
bool FloorWrite(const std::wstring& path, uint64_t bytes, std::vector<uint8_t>& piece) {
  platform::File f;
  if (!f.Open(path.c_str(), platform::FileAccess::kReadWrite, platform::FileCreate::kCreateAlways))
    return false;
  CMd5 md5;
  Md5Context ctx;
  md5.Init(&ctx);
  uint32_t sum = 0;
  for (uint64_t done = 0; done < bytes;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), bytes - done));
    sum += InxEncodeRecords(piece.data(), n, 1, kNoExempt);
    if (!f.WriteExact(piece.data(), n)) return false;
    md5.Update(&ctx, piece.data(), n);
    done += n;
  }
  bool flushed = FileCommit(f) == 0;
  md5.Final(&ctx);
  return flushed && (sum | ctx.digest[0]) != 0x1FF;
}

uint64_t CurrentWorkingSet() {
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  return pmc.WorkingSetSize;
}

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
  if (argc < 3) {
    std::fprintf(stderr, "usage: merge_bench gn|db N[,N...] [--rounds R] [FOLDER]\n");
    return 2;
  }
  std::wstring mode = argv[1];
  if (mode != L"gn" && mode != L"db") return 2;
  std::vector<uint32_t> sizes;
  for (wchar_t* p = argv[2]; *p;) {
    sizes.push_back(static_cast<uint32_t>(wcstoul(p, &p, 10)));
    if (*p == L',')
      ++p;
    else if (*p)
      return 2;
  }
  int rounds = 1;
  int next = 3;
  if (argc > next && std::wstring(argv[next]) == L"--rounds") {
    rounds = argc > next + 1 ? static_cast<int>(wcstol(argv[next + 1], nullptr, 10)) : 0;
    if (rounds < 1) return 2;
    next += 2;
  }
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring base = argc > next ? argv[next] : std::wstring(temp) + L"vorq_merge_bench";
  HMODULE dll = LoadLibraryW(L"vorqupdt.dll");
  auto merge = dll ? reinterpret_cast<IncUpdtMergeInxForInternetFn>(
                         GetProcAddress(dll, "IncUpdtMergeInxForInternet"))
                   : nullptr;
  if (!merge) {
    std::fprintf(stderr, "cannot load vorqupdt.dll\n");
    return 1;
  }
  std::vector<uint8_t> piece(kPiece, 0x5A);
  // Ascending N: each merge needs more than the one before, so the peak
  // after it is its own.
  std::sort(sizes.begin(), sizes.end());
  for (uint32_t n : sizes) {
    std::wstring root = base + L"_" + mode + L"_" + std::to_wstring(n);
    // Each round lays the files out afresh (the merge consumes them) and
    // times the merge and then its floor; the row takes the least time of
    // either side, so that a round the machine slowed on one side alone
    // does not move the ratio. The peak is the first round's: only it
    // follows a smaller merge.
    double mergeMs = 0, floorMs = 0, grown = 0;
    for (int round = 0; round < rounds; ++round) {
      RemoveTree(root);
      bool laid = false;
      try {
        laid = mode == L"gn" ? LayOutGn(root, n) : LayOutDb(root, n);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "N = %u: %s\n", n, e.what());
      }
      std::wstring product = root + L"\\product", download = root + L"\\download",
                   update = root + L"\\update";
      std::vector<std::wstring> inputs = MergeInputs(product, download, update), present;
      ListFiles(update, &present);
      if (!laid || !FloorRead(inputs, piece)) {  // warms the cache for both sides
        std::fprintf(stderr, "cannot lay out N = %u\n", n);
        return 1;
      }
      int64_t r0 = platform::PerformanceCounter();
      bool read = FloorRead(inputs, piece);
      int64_t r1 = platform::PerformanceCounter();
      uint64_t before = CurrentWorkingSet();
      unsigned status = 0;
      int64_t m0 = platform::PerformanceCounter();
      int result = merge(product.c_str(), download.c_str(), update.c_str(), &status);
      int64_t m1 = platform::PerformanceCounter();
      uint64_t peak = 0, privateBytes = 0;
      bench::PeakMemory(&peak, &privateBytes);
      if (!read || result != 1) {
        std::fprintf(stderr, "N = %u: merge result %d, status %u\n", n, result, status);
        return 1;
      }
      uint64_t written = WrittenBytes(update, present);
      int64_t w0 = platform::PerformanceCounter();
      bool wrote = FloorWrite(root + L"\\floor.out", written, piece);
      int64_t w1 = platform::PerformanceCounter();
      if (!wrote) return 1;
      const double m = bench::Seconds(m0, m1) * 1000;
      const double f = (bench::Seconds(r0, r1) + bench::Seconds(w0, w1)) * 1000;
      if (round == 0 || m < mergeMs) mergeMs = m;
      if (round == 0 || f < floorMs) floorMs = f;
      if (round == 0) grown = static_cast<double>(peak > before ? peak - before : 0);
    }
    // Per installed record, and per record the merge holds (the installed
    // ones and those of the incremental files).
    double held = mode == L"gn" ? n + kSteps * (n / 100.0) : n;
    std::printf("ROW|merge %ls|%u|%.1f|%.1f|%.1f|%.1f\n", mode.c_str(), n, mergeMs, floorMs,
                grown / n, grown / held);
    std::fflush(stdout);
    RemoveTree(root);
  }
  return 0;
}
