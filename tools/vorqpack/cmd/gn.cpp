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

// vorqpack gen FILE KEY...: a Gen index of component files holding one
// 60-byte record per key, in the order given.
int GenCommand(const Args& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: vorqpack gen FILE [KEY...]\n");
    return 2;
  }
  std::vector<Bytes> records;
  for (size_t i = 1; i < args.size(); ++i) records.push_back(MakeGenRecord(ParseU32(args[i]), 60));
  WriteOut(args[0], BuildGenFile(records));
  std::printf("%s: %zu records\n", Ascii(args[0]).c_str(), records.size());
  return 0;
}

}  // namespace
VORQPACK_COMMAND("gen", "FILE [KEY...]  write a Gen index (component files) of the given keys",
                 GenCommand);
VORQPACK_COMMAND("gn", "FILE [KEY...]  write a Gn index of the given keys", GnCommand);
}  // namespace vorq::pack
