// Runs every fuzz target over its seed corpus, natively under the sanitizers
// and without libFuzzer, so that the ordinary tests hold the targets to the
// core they call: a target that no longer builds, or that fails on a seed,
// fails them.
//   fuzz_replay CORPUS_DIR

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define VORQ_FUZZ_ENTRY(name, variant) \
  extern "C" int VorqFuzzEntry_##name##_##variant(const uint8_t* data, size_t size);
#include "fuzz_entries.inc"
#undef VORQ_FUZZ_ENTRY

namespace {

struct Entry {
  const char* name;
  const char* variant;
  int (*run)(const uint8_t*, size_t);
};

const Entry kEntries[] = {
#define VORQ_FUZZ_ENTRY(name, variant) {#name, #variant, VorqFuzzEntry_##name##_##variant},
#include "fuzz_entries.inc"
#undef VORQ_FUZZ_ENTRY
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_replay CORPUS_DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  int passed = 0, failed = 0;
  for (const Entry& e : kEntries) {
    fs::path dir = fs::path(argv[1]) / e.name;
    size_t seeds = 0;
    std::error_code ec;
    for (const fs::directory_entry& f : fs::directory_iterator(dir, ec)) {
      std::ifstream in(f.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
      // A failing check aborts the whole program, as under libFuzzer.
      e.run(bytes.data(), bytes.size());
      ++seeds;
    }
    if (ec || seeds == 0) {
      std::printf("fuzz_%s_%s: no seeds in %s\n", e.name, e.variant, dir.c_str());
      ++failed;
      continue;
    }
    std::printf("fuzz_%s_%s: %zu seeds\n", e.name, e.variant, seeds);
    ++passed;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
