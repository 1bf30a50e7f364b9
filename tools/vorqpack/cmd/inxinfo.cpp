// vorqpack inxinfo FILE: the header and count of an INX file.

#include <cstdio>

#include "cmd_util.h"
#include "commands.h"
#include "inx_pack.h"

namespace vorq::pack {
namespace {

int InxInfoCommand(const Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vorqpack inxinfo FILE\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  InxSummary s;
  // The order matters: SummarizeInx runs only on bytes that were read, and `s` is printed only
  // after it has succeeded. An unreadable file and one that is not INX therefore share one message
  // and status 1, while a wrong argument count gives 2.
  if (!ReadIn(args[0], &bytes) || !SummarizeInx(bytes, &s)) {
    std::fprintf(stderr, "vorqpack: %s is no INX file\n", Ascii(args[0]).c_str());
    return 1;
  }
  std::printf(
      "magic     %s\nversion   %d.%d\nowner     %s\nchecksum  %08X\ncount     %u\nlength    %llu\n",
      s.magic.c_str(), s.versionMajor, s.versionMinor, s.owner.c_str(), s.checksum, s.count,
      static_cast<unsigned long long>(s.length));
  return 0;
}

}  // namespace
VORQPACK_COMMAND("inxinfo", "FILE  print an INX file's header and record count", InxInfoCommand);
}  // namespace vorq::pack
