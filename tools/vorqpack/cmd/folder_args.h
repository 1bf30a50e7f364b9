#pragma once

// Folders and options of the publishing commands: snapshots read whole,
// results written only once everything has been built.

#include <map>
#include <string>
#include <vector>

#include "cmd_util.h"
#include "commands.h"
#include "component_publish.h"

namespace vorq::pack {

// The files of a folder by bare name. A sub-folder or anything that is not a
// regular file is refused, since what is published names files of one
// folder, or passed over with `skipFolders` (the logs of a product folder).
FolderSnapshot ReadSnapshot(const std::filesystem::path& folder, bool skipFolders = false);

// "--name value" options after the positional arguments.
struct CommandLine {
  std::vector<std::wstring> positional;
  std::map<std::string, std::wstring> options;
  bool Has(const std::string& name) const { return options.count(name) != 0; }
  const std::wstring& Get(const std::string& name) const;  // throws when missing
};
CommandLine ParseCommandLine(const Args& args, const std::vector<std::string>& known);

std::vector<uint32_t> ParseU32List(const std::wstring& text);

// Writes every file under `out`, in its named sub-folder. Refuses (before
// writing anything) when one of those sub-folders already holds files, so
// that nothing of an earlier build is mixed into this one.
void WritePublished(const std::filesystem::path& out, const std::vector<PublishedFile>& files);

}  // namespace vorq::pack
