#pragma once

// Random component folders and their next versions, seeded, for the round
// trips of the component road: binary files edited in every way a file can
// change (bytes replaced, runs inserted and cut, grown, shortened, emptied,
// replaced whole), Gen, Apexcfc and Apex client indexes whose records are
// deleted, added and changed under their key or id, files removed, added and
// left alone.

#include <cstdint>

#include "component_publish.h"

namespace vorq::pack {

struct ComponentCase {
  FolderSnapshot before, after;
};

struct SignatureCase {
  FolderSnapshot before, after;
};
// An installed signature database (the sample's installation, every family)
// and the next one: the sample's new update index, and its Gn index with
// about one record in a hundred changed under its key (payload or plain
// word) and as many added. `records` installed Gn records.
SignatureCase RandomSignatureCase(uint32_t seed, uint32_t records);

// The same seed gives the same folders. Gen indexes hold up to `maxRecords`
// records, binary files up to `maxBytes` bytes.
ComponentCase RandomComponentCase(uint32_t seed, uint32_t maxRecords, uint32_t maxBytes);

}  // namespace vorq::pack
