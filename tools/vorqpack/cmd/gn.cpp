// vorqpack gn FILE KEY...: a Gn index (installed or incremental) holding one
// record per key, in the order given.

#include <cstdio>

#include "cmd_util.h"
#include "commands.h"
#include "inx_pack.h"

namespace vorq::pack {
namespace {

int GnCommand(const Args& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: vorqpack gn FILE [KEY...]\n");
    return 2;
  }
  std::vector<GnRecord> records;
  for (size_t i = 1; i < args.size(); ++i) records.push_back(MakeGnRecord(ParseU32(args[i])));
  WriteOut(args[0], BuildGnFile(records));
  std::printf("%s: %zu records\n", Ascii(args[0]).c_str(), records.size());
  return 0;
}

}  // namespace
VORQPACK_COMMAND("gn", "FILE [KEY...]  write a Gn index of the given keys", GnCommand);
}  // namespace vorq::pack
