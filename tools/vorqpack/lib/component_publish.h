#pragma once

// A component update as the publisher builds it from two snapshots of the
// component's folder: the component list of the new files (and of the names
// it removes), the update index with the component version record, the patch
// base list and the signature over the list's digest, the whole new files,
// and one patch package per base version whose entries rebuild every changed
// file from the installed one: a record patch for a Gen, Apexcfc or Apex
// client index where the library's merge of it gives the new file byte for
// byte, a BSDIFF40 patch otherwise. Pure: the snapshots come in as bytes and the
// files go out as bytes; the caller reads and writes folders.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pack_bytes.h"

namespace vorq::pack {

// A folder's files by bare name.
using FolderSnapshot = std::map<std::string, Bytes>;

struct ComponentBase {
  uint32_t version = 0;
  FolderSnapshot files;  // the component as installed at that version
};

struct ComponentRelease {
  uint32_t updateId = 0;
  uint32_t version = 0;  // the new component version
  FolderSnapshot files;  // the component as it must become
  // Versions a patch exists from, oldest first, each with its snapshot.
  std::vector<ComponentBase> bases;
  // Names removed besides those the bases hold and the new files lack.
  std::vector<std::string> removed;
};

// The signature over a 16-byte digest (the signed payload of the list).
using DigestSigner = std::function<Bytes(const uint8_t* digest)>;

struct PublishedFile {
  // "download": the update index; "update": the list, the files no package
  // can rebuild and the packages; "full": every new file whole, for an
  // installation that no package fits.
  std::string folder;
  std::string name;
  Bytes bytes;
};
// How one changed file of one base is carried.
struct PublishedChange {
  uint32_t base = 0;
  std::string name;
  uint16_t mergeKind = 0;  // as in the package; kWhole for a whole file
  size_t dataLength = 0;   // of the package entry or the whole file
};
constexpr uint16_t kWholeFile = 0xFFFF;

struct ComponentPublication {
  std::vector<PublishedFile> files;
  std::vector<PublishedChange> changes;
};

// Throws std::invalid_argument naming the file or version when the release
// cannot be expressed: a name that is not a bare file name of the list, a
// file of 4 GiB or more, a base not older than the new version.
ComponentPublication PublishComponent(const ComponentRelease& release, const DigestSigner& sign);

// The names of the update files: "%08x_compns.lst" and "%08x_index.dat".
std::string ComponentListName(uint32_t updateId);
std::string UpdateIndexName(uint32_t updateId);

// The record-level package entry that turns a Gen index into another, when
// one exists: both must be Gen indexes, no record may change under its key,
// and the library's merge of the patch must give `after` byte for byte.
bool MakeGenPatch(const Bytes& before, const Bytes& after, Bytes* patch);
// The Gen index that the library's merge writes from `before` and a Gen
// patch, built with the library's record merge; false when it refuses them.
bool ApplyGenPatch(const Bytes& before, const Bytes& patch, Bytes* after);
// The same for the record patch of any family with one (merge kinds 1 to 3):
// the library's record merge and the family's encoding of its result.
bool ApplyRecordPatch(uint16_t kind, const Bytes& before, const Bytes& patch, Bytes* after);

}  // namespace vorq::pack
