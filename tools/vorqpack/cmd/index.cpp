// vorqpack index FILE MAJOR MINOR STEPS: an update index of a signature
// database whose series text lists STEPS (D daily, W weekly, X monthly).

#include <cstdio>

#include "cmd_util.h"
#include "commands.h"
#include "update_index_pack.h"

namespace vorq::pack {
namespace {

int IndexCommand(const Args& args) {
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: vorqpack index FILE MAJOR MINOR STEPS\n");
    return 2;
  }
  UpdateIndexSpec plan;
  plan.major = ParseU32(args[1]);
  plan.minor = ParseU32(args[2]);
  std::string text = BuildSeriesText(Ascii(args[3]));
  plan.body = TextBytes(text);
  WriteOut(args[0], BuildUpdateIndex(plan));
  std::printf("%s: version %u.%u, series \"%s\"\n", Ascii(args[0]).c_str(), plan.major, plan.minor,
              text.c_str());
  for (const SeriesStep& s : SeriesSteps(Ascii(args[3])))
    std::printf("  %c %04u%02u\n", s.letter, s.major, s.minor);
  return 0;
}

}  // namespace
VORQPACK_COMMAND("index", "FILE MAJOR MINOR STEPS  write an update index with a series text",
                 IndexCommand);
}  // namespace vorq::pack
