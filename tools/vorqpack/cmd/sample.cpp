// vorqpack sample DIR [RECORDS]: a sample installation with a signature
// update of the Gn, Apex and Apexcfc families in DIR\product, DIR\download
// and DIR\update, and the Gn index and the parts that the merge must
// produce in DIR\expected.

#include <cstdio>

#include "cmd_util.h"
#include "commands.h"
#include "gn_case.h"

namespace vorq::pack {
namespace {

std::string Steps(const std::vector<SeriesStep>& steps) {
  std::string s;
  for (const SeriesStep& st : steps) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%c(%u,%u)", s.empty() ? "" : " ", st.letter, st.major, st.minor);
    s += b;
  }
  return s;
}

int SampleCommand(const Args& args) {
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: vorqpack sample DIR [RECORDS]\n");
    return 2;
  }
  uint32_t records = args.size() == 2 ? ParseU32(args[1]) : 3000;
  SampleCase c = BuildGnSample(records);
  EnsureFolder(args[0]);
  for (const char* folder : {"product", "product\\logs", "download", "update", "expected"})
    EnsureFolder(args[0] + L"\\" + WideAscii(folder));
  for (const SampleFile& f : c.files)
    if (!f.name.empty()) WriteOut(args[0] + L"\\" + WideAscii(f.folder + "\\" + f.name), f.bytes);
  std::printf("sample in %s\n", Ascii(args[0]).c_str());
  std::printf("  installed version   (%u, %u), genmlwnm.inx with %u records\n", c.installed.major,
              c.installed.minor, c.installedRecords);
  std::printf("  new version         (%u, %u)\n", c.fresh.major, c.fresh.minor);
  std::printf("  steps to apply      %s\n", Steps(c.applied).c_str());
  std::printf("  steps marked only   %s\n", Steps(c.markers).c_str());
  std::printf("  shipped records     %u in %zu incremental Gn files\n", c.shippedRecords,
              c.applied.size());
  std::printf("  expected result     %u records, MD5 %s (in inccmpnt.lst)\n", c.expectedRecords,
              c.expectedMd5.c_str());
  return 0;
}

}  // namespace
VORQPACK_COMMAND(
    "sample", "DIR [RECORDS]  lay out an installation and a Gn, Apex and Apexcfc signature update",
    SampleCommand);
}  // namespace vorq::pack
