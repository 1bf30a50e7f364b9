// vorqpack inccmpnt LIST FILE...: "inccmpnt.lst" naming each file with the
// MD5 digest of its current content.

#include <cstdio>

#include "cmd_util.h"
#include "commands.h"
#include "common/md5.h"
#include "inx_pack.h"

namespace vorq::pack {
namespace {

// With LIST alone the loop does not run and a list without entries is written. An unreadable FILE
// throws before WriteOut, so no list is written from only some of the files.
int IncCmpntCommand(const Args& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: vorqpack inccmpnt LIST [FILE...]\n");
    return 2;
  }
  std::vector<ComponentFileEntry> entries;
  for (size_t i = 1; i < args.size(); ++i) {
    ComponentFileEntry e;
    Bytes contents;
    if (!ReadIn(args[i], &contents)) throw std::runtime_error("cannot digest " + Ascii(args[i]));
    Md5Of(contents, e.digest.data());
    // Either separator may come last: "a\b/c.inx" is listed as "c.inx". A path without a separator
    // is taken whole, and files of one name from different folders give entries of the same name.
    size_t slash = args[i].find_last_of(L"\\/");
    e.name = Ascii(slash == std::wstring::npos ? args[i] : args[i].substr(slash + 1));
    entries.push_back(e);
  }
  WriteOut(args[0], BuildComponentFile(entries));
  std::printf("%s: %zu files\n", Ascii(args[0]).c_str(), entries.size());
  return 0;
}

}  // namespace
VORQPACK_COMMAND("inccmpnt", "LIST [FILE...]  write inccmpnt.lst with the files' digests",
                 IncCmpntCommand);
}  // namespace vorq::pack
