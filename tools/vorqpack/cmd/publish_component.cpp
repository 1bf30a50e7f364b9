// vorqpack publish-component OLD_DIR NEW_DIR OUT --id N --version V --key
// PRIVATE.pem [--bases V1,V2,...]: a signed component update from two
// snapshots of the component's folder.

#include <cstdio>

#include "cmd_util.h"
#include "commands.h"
#include "component/package_format.h"
#include "component_publish.h"
#include "digest_signing.h"
#include "folder_args.h"

namespace vorq::pack {
namespace {

// Gives the label for the change listing; a kind without a case here prints as "?" instead of
// stopping a publication whose files are already written.
const char* KindName(uint16_t kind) {
  switch (kind) {
    case kWholeFile:
      return "whole file";
    case kMergeKindBinaryPatch:
      return "BSDIFF40";
    case kMergeKindGen:
      return "Gen records";
    case kMergeKindApex:
      return "Apex records";
    case kMergeKindApexcfc:
      return "Apexcfc records";
    case kMergeKindSml:
      return "SML records";
  }
  return "?";
}

// Collects a ComponentRelease from the options and folders, has PublishComponent build the files
// in memory, and only then writes and lists them. A wrong number of folders returns 2 with the
// usage text, while a missing --id, --version or --key throws from Get.
int PublishComponentCommand(const Args& args) {
  CommandLine line = ParseCommandLine(args, {"id", "version", "key", "bases"});
  if (line.positional.size() != 3) {
    std::fprintf(stderr,
                 "usage: vorqpack publish-component OLD_DIR NEW_DIR OUT --id N --version V "
                 "--key PRIVATE.pem [--bases V1,V2,...]\n"
                 "  with one base OLD_DIR is its folder; with several, OLD_DIR holds one\n"
                 "  sub-folder per base named by its version; without, only a full update\n");
    return 2;
  }
  ComponentRelease release;
  release.updateId = ParseU32(line.Get("id"));
  release.version = ParseU32(line.Get("version"));
  if (release.updateId == 1 || release.updateId == 3)
    throw std::invalid_argument(
        "update IDs 1 and 3 are signature databases: use publish-signatures");
  const std::filesystem::path oldDir = FsPath(line.positional[0]);
  // Sub-folders are not skipped here or for the old folders, so one inside a component snapshot
  // stops the command.
  release.files = ReadSnapshot(FsPath(line.positional[1]));
  if (line.Has("bases")) {
    // The number of versions decides where the old files are looked for: "--bases 5" reads OLD_DIR
    // itself, while "--bases 5,6" reads OLD_DIR/5 and OLD_DIR/6. The folder names are the parsed
    // numbers in decimal, without leading zeros.
    std::vector<uint32_t> versions = ParseU32List(line.Get("bases"));
    for (uint32_t v : versions)
      release.bases.push_back(
          {v, ReadSnapshot(versions.size() == 1 ? oldDir : oldDir / std::to_string(v))});
  } else {
    // No patch: the old folder only tells which names go away.
    for (const auto& entry : ReadSnapshot(oldDir))
      if (!release.files.count(entry.first)) release.removed.push_back(entry.first);
  }
  Bytes pem;
  if (!ReadIn(line.Get("key"), &pem)) throw std::runtime_error("cannot read the signing key");
  DigestSigningKey key(pem);
  // The callback holds `key` by reference, which is valid here because `key` lives until this
  // function returns. It must not be kept beyond that.
  ComponentPublication pub =
      PublishComponent(release, [&key](const uint8_t* digest) { return key.Sign(digest); });
  // Nothing has been written up to this point, so a failure in reading, building or signing leaves
  // OUT untouched.
  WritePublished(FsPath(line.positional[2]), pub.files);

  std::printf("component %08x version %u: %zu files\n", release.updateId, release.version,
              release.files.size());
  for (const PublishedChange& c : pub.changes)
    std::printf("  from %u  %-24s %-16s %zu bytes\n", c.base, c.name.c_str(), KindName(c.mergeKind),
                c.dataLength);
  // Files in the "full" folder are written like the others and only left out of this listing.
  for (const PublishedFile& f : pub.files)
    if (f.folder != "full")
      std::printf("  %s/%s  %zu bytes\n", f.folder.c_str(), f.name.c_str(), f.bytes.size());
  return 0;
}

}  // namespace
VORQPACK_COMMAND("publish-component",
                 "OLD_DIR NEW_DIR OUT --id N --version V --key PEM [--bases V,...]  signed "
                 "component update",
                 PublishComponentCommand);
}  // namespace vorq::pack
