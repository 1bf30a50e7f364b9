// vorqpack sigcase DIR RECORDS [--seed N] [--percent P] [--full 0|1]: two
// installed signature databases of every family, DIR/old and DIR/new, the
// second one step on from the first (records of every family changed, gone,
// added and moved, parts split), for trying publish-signatures on a database
// of a size of one's choosing.

#include <cstdio>
#include <string>

#include "cmd_util.h"
#include "commands.h"
#include "component_case.h"
#include "folder_args.h"

namespace vorq::pack {
namespace {

int SigcaseCommand(const Args& args) {
  CommandLine line = ParseCommandLine(args, {"seed", "percent", "full"});
  if (line.positional.size() != 2) {
    std::fprintf(stderr,
                 "usage: vorqpack sigcase DIR RECORDS [--seed N] [--percent P] [--full 0|1]\n");
    return 2;
  }
  const uint32_t records = ParseU32(line.positional[1]);
  const uint32_t seed = line.Has("seed") ? ParseU32(line.Get("seed")) : 1;
  const double rate = line.Has("percent") ? std::stod(line.Get("percent")) / 100 : 0.01;
  const bool full = !line.Has("full") || ParseU32(line.Get("full")) != 0;
  SignatureCase c = RandomSignatureCase(seed, records, full, rate);
  const std::filesystem::path dir = FsPath(line.positional[0]);
  uint64_t sizes[2] = {0, 0};
  int side = 0;
  for (const auto* db : {&c.before, &c.after}) {
    const std::filesystem::path folder = dir / (side == 0 ? "old" : "new");
    EnsureFolder(folder);
    for (const auto& [name, bytes] : *db) {
      WriteOut(folder / name, bytes);
      sizes[side] += bytes.size();
    }
    std::printf("%s: %zu files, %llu bytes\n", folder.string().c_str(), db->size(),
                static_cast<unsigned long long>(sizes[side]));
    ++side;
  }
  return 0;
}

}  // namespace
VORQPACK_COMMAND("sigcase",
                 "DIR RECORDS [--seed N] [--percent P] [--full 0|1]  two signature "
                 "databases, DIR/old and DIR/new, for publish-signatures",
                 SigcaseCommand);
}  // namespace vorq::pack
