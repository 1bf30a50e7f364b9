// vorqpack complist LIST [FILE | -NAME]...: a component list naming each FILE
// with its size and MD5 digest (action 1), and each -NAME as removed
// (action 0).

#include <cstdio>

#include "cmd_util.h"
#include "commands.h"
#include "component_list_pack.h"

namespace vorq::pack {
namespace {

int ComplistCommand(const Args& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: vorqpack complist LIST [FILE | -NAME]...\n");
    return 2;
  }
  ComponentListSpec plan;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].size() > 1 && args[i][0] == L'-') {
      ComponentListItem removed;
      removed.action = 0;
      removed.name = Ascii(args[i].substr(1));
      plan.items.push_back(removed);
      continue;
    }
    Bytes contents;
    if (!ReadIn(args[i], &contents)) throw std::runtime_error("cannot read " + Ascii(args[i]));
    size_t slash = args[i].find_last_of(L"\\/");
    plan.items.push_back(ComponentItemFor(
        Ascii(slash == std::wstring::npos ? args[i] : args[i].substr(slash + 1)), contents));
  }
  WriteOut(args[0], BuildComponentList(plan));
  std::printf("%s: %zu entries\n", Ascii(args[0]).c_str(), plan.items.size());
  return 0;
}

}  // namespace
VORQPACK_COMMAND("complist", "LIST [FILE | -NAME]...  write a component list of the files",
                 ComplistCommand);
}  // namespace vorq::pack
