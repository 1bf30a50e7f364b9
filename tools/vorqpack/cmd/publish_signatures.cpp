// vorqpack publish-signatures OLD NEW OUT [--id 1|3]: the signature update
// that brings the installed database OLD to NEW. The steps are those that
// NEW's update index selects from OLD's version, as the library selects
// them; a daily, weekly or monthly series grows by publishing each new
// snapshot against the one before it.

#include <chrono>
#include <cstdio>

#include "cmd_util.h"
#include "commands.h"
#include "folder_args.h"
#include "signature_publish.h"

namespace vorq::pack {
namespace {

int PublishSignaturesCommand(const Args& args) {
  CommandLine line = ParseCommandLine(args, {"id"});
  if (line.positional.size() != 3) {
    std::fprintf(stderr, "usage: vorqpack publish-signatures OLD NEW OUT [--id 1|3]\n");
    return 2;
  }
  SignatureRelease release;
  release.updateId = line.Has("id") ? ParseU32(line.Get("id")) : 1;
  // The logs and other sub-folders of a product folder are no part of it.
  release.before = ReadSnapshot(FsPath(line.positional[0]), true);
  release.after = ReadSnapshot(FsPath(line.positional[1]), true);
  SignaturePublication pub;
  const auto started = std::chrono::steady_clock::now();
  try {
    pub = PublishSignatures(release);
  } catch (const InexpressibleChange& e) {
    std::fprintf(stderr, "vorqpack: cannot publish: %s; nothing written\n", e.what());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  WritePublished(FsPath(line.positional[2]), pub.files);
  std::printf("signature update %u: %u Gn records added or changed, %zu steps\n", release.updateId,
              pub.changedRecords, pub.steps.size());
  for (const SignatureStep& s : pub.steps)
    std::printf("  step (%u, %u): %u Gn records\n", s.major, s.minor, s.gnRecords);
  for (const SignatureFamilyChange& f : pub.families)
    std::printf("  %s: %u records added, %u excluded, %u part files written\n", f.name.c_str(),
                f.added, f.excluded, f.written);
  uint64_t total = 0, database = 0;
  for (const PublishedFile& f : pub.files) total += f.bytes.size();
  for (const auto& entry : release.after) database += entry.second.size();
  std::printf("  the Gn merge simulated %u times; built in %.2f s\n", pub.rounds, seconds);
  std::printf("  %zu files, %llu bytes: %.2f %% of the new database's %llu bytes\n",
              pub.files.size(), static_cast<unsigned long long>(total),
              database ? 100.0 * static_cast<double>(total) / static_cast<double>(database) : 0.0,
              static_cast<unsigned long long>(database));
  return 0;
}

}  // namespace
VORQPACK_COMMAND("publish-signatures", "OLD NEW OUT [--id 1|3]  signature update from OLD to NEW",
                 PublishSignaturesCommand);
}  // namespace vorq::pack
