// vorqpack verify PATH [--key PUBLIC.pem] [--with DIR]: what every file of a
// folder (or one file) holds that the library reads, and whether the library
// would take it. The files of DIR count as its neighbours too (the update
// folder beside a download folder). The exit status is 1 when any file is
// refused.

#include <cstdio>

#include "cmd_util.h"
#include "commands.h"
#include "file_verify.h"
#include "folder_args.h"

namespace vorq::pack {
namespace {

int VerifyCommand(const Args& args) {
  CommandLine line = ParseCommandLine(args, {"key", "with"});
  if (line.positional.size() != 1) {
    std::fprintf(stderr, "usage: vorqpack verify DIR|FILE [--key PUBLIC.pem] [--with DIR]\n");
    return 2;
  }
  Bytes pem;
  if (line.Has("key") && !ReadIn(line.Get("key"), &pem))
    throw std::runtime_error("cannot read the public key");
  const std::filesystem::path path = FsPath(line.positional[0]);
  FolderSnapshot folder;
  std::vector<std::string> names;
  if (std::filesystem::is_directory(path)) {
    folder = ReadSnapshot(path, true);
    for (const auto& entry : folder) names.push_back(entry.first);
  } else {
    Bytes bytes;
    if (!ReadIn(path, &bytes)) throw std::runtime_error("cannot read " + path.string());
    std::error_code ec;
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ec))
      folder = ReadSnapshot(path.parent_path(), true);
    names.push_back(path.filename().string());
    folder[names.back()] = std::move(bytes);
  }
  FolderSnapshot neighbours = folder;
  if (line.Has("with"))
    for (auto& entry : ReadSnapshot(FsPath(line.Get("with")), true)) neighbours.insert(entry);
  int refused = 0, unknown = 0;
  for (const std::string& name : names) {
    Inspection in = InspectFile(name, folder.at(name), neighbours, pem);
    if (in.kind.empty()) {
      ++unknown;
      std::printf("%s: not a file the library reads\n", name.c_str());
      continue;
    }
    refused += in.valid ? 0 : 1;
    std::printf("%s: %s, %s\n%s", name.c_str(), in.kind.c_str(), in.valid ? "valid" : "INVALID",
                in.text.c_str());
  }
  std::printf("%zu files: %zu valid, %d invalid, %d not read by the library\n", names.size(),
              names.size() - refused - unknown, refused, unknown);
  return refused ? 1 : 0;
}

}  // namespace
VORQPACK_COMMAND("verify",
                 "DIR|FILE [--key PEM] [--with DIR]  what each file holds, and if it is valid",
                 VerifyCommand);
}  // namespace vorq::pack
