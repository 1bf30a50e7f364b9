// vorqpack enginemap FILE: prints an engine map.

#include <cstdio>
#include <vector>

#include "cmd_util.h"
#include "commands.h"
#include "engine_map_text.h"

namespace vorq::pack {
namespace {

// Prints the text DescribeEngineMap makes of a whole file and returns 0 only if that call reports
// the map valid. An invalid map is still printed, but returns 1, as an unreadable file does.
int PrintEngineMap(const Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vorqpack enginemap FILE\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!ReadIn(args[0], &bytes)) {
    std::fprintf(stderr, "vorqpack: cannot read the engine map\n");
    return 1;
  }
  bool valid = false;
  std::fputs(DescribeEngineMap(bytes.data(), bytes.size(), &valid).c_str(), stdout);
  return valid ? 0 : 1;
}

}  // namespace

VORQPACK_COMMAND("enginemap", "FILE  print an engine map (engnmap.dat)", PrintEngineMap);

}  // namespace vorq::pack
