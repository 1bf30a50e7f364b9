#pragma once

// Sub-commands of vorqpack. Each lives in cmd/<name>.cpp and registers itself
// with a static VORQPACK_COMMAND so that main.cpp needs no list of them.

#include <string>
#include <vector>

namespace vorq::pack {

using Args = std::vector<std::wstring>;
using CommandFn = int (*)(const Args& args);

struct CommandRegistration {
  CommandRegistration(const char* name, const char* usage, CommandFn fn);
};

#define VORQPACK_COMMAND(name, usage, fn) \
  static ::vorq::pack::CommandRegistration vorqpack_command_##fn(name, usage, fn)

}  // namespace vorq::pack
