/*
 * Reads folders and argument words into values that a publishing command can work on, and puts the
 * finished files on disk. A snapshot holds the full content of its files, so later steps do not go
 * back to the folder. Unusable folders and malformed options end in an exception rather than a
 * partial result, and the functions share no state.
 */
#include "folder_args.h"

#include <set>
#include <stdexcept>

namespace vorq::pack {

FolderSnapshot ReadSnapshot(const std::filesystem::path& folder, bool skipFolders) {
  if (!std::filesystem::is_directory(folder))
    throw std::runtime_error(folder.string() + " is not a folder");
  FolderSnapshot files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // This test has to come before the next one, which would throw on a folder. With `skipFolders`
    // set, other entries that are not regular files still throw.
    if (skipFolders && entry.is_directory()) continue;
    if (!entry.is_regular_file())
      throw std::runtime_error(entry.path().string() +
                               " is not a plain file: only the files of one folder are published");
    Bytes bytes;
    if (!ReadIn(entry.path(), &bytes))
      throw std::runtime_error("cannot read " + entry.path().string());
    files.emplace(name, std::move(bytes));
  }
  return files;
}

// The reference points into `options`, so it must not outlive this CommandLine.
const std::wstring& CommandLine::Get(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end()) throw std::invalid_argument("--" + name + " is required");
  return it->second;
}

CommandLine ParseCommandLine(const Args& args, const std::vector<std::string>& known) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string word = Ascii(args[i]);
    if (word.rfind("--", 0) != 0) {
      line.positional.push_back(args[i]);
      continue;
    }
    const std::string name = word.substr(2);
    bool isKnown = false;
    for (const std::string& k : known) isKnown = isKnown || k == name;
    if (!isKnown) throw std::invalid_argument("unknown option " + word);
    if (i + 1 >= args.size()) throw std::invalid_argument(word + " needs a value");
    // The increment consumes the value, so the loop does not read it again as a positional
    // argument or an option.
    if (!line.options.emplace(name, args[++i]).second)
      throw std::invalid_argument(word + " is given twice");
  }
  return line;
}

std::vector<uint32_t> ParseU32List(const std::wstring& text) {
  std::vector<uint32_t> out;
  size_t start = 0;
  // With `<=` the piece after a trailing comma is still parsed: "7," hands ParseU32 "7" and then
  // an empty string, and an empty text hands it one empty string. For "1,2" the start moves 0, 2,
  // 4 and the loop ends, as 4 exceeds the size 3.
  while (start <= text.size()) {
    size_t comma = text.find(L',', start);
    if (comma == std::wstring::npos) comma = text.size();
    out.push_back(ParseU32(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return out;
}

void WritePublished(const std::filesystem::path& out, const std::vector<PublishedFile>& files) {
  std::set<std::string> folders;
  for (const PublishedFile& f : files) folders.insert(f.folder);
  // This loop finishes for the whole set before the first folder is created below, so a refusal
  // leaves `out` as it was.
  for (const std::string& folder : folders) {
    std::filesystem::path path = out / folder;
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_empty(path, ec))
      throw std::runtime_error(path.string() +
                               " already holds files; publish into an empty folder");
  }
  for (const std::string& folder : folders) EnsureFolder(out / folder);
  for (const PublishedFile& f : files) WriteOut(out / f.folder / f.name, f.bytes);
}

}  // namespace vorq::pack
