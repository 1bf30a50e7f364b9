#pragma once

// Random component folders and their next versions, seeded, for the round
// trips of the component road: binary files edited in every way a file can
// change (bytes replaced, runs inserted and cut, grown, shortened, emptied,
// replaced whole), Gen, Apexcfc and Apex client indexes whose records are
// deleted, added and changed under their key or id, files removed, added and
// left alone.

#include <cstdint>
#include <string>

#include "component_publish.h"

namespace vorq::pack {

struct ComponentCase {
  FolderSnapshot before, after;
};

struct SignatureCase {
  FolderSnapshot before, after;
};
// An installed signature database of update ID 1 or 3 (with that ID's file
// names and family bases) and the next one, seeded:
// update indexes whose series selects daily, weekly and monthly steps; a Gn
// index with about one record in a hundred changed under its key (payload or
// plain word) and as many added; and the Apex, Apexcfc and three SML indexes
// in parts listed by one meta index, with records whose id goes, comes (some
// ids with two records) or moves to another range, parts split, meta values
// changed, and now and then Apexcfc parts with stale CRCs. Every third seed
// is installed below the SML indexes' base, so that their parts are built
// from the update alone. Up to `records` records per family, or with `full`
// exactly as many; `rate` of each family's records changed (Gn) or gone
// (parts), and as many added.
SignatureCase RandomSignatureCase(uint32_t seed, uint32_t records, bool full = false,
                                  double rate = 0.01, uint32_t updateId = 1);

// The names whose contents differ between two snapshots (and those missing
// from `got`, marked so), for a round trip's failure message.
std::string SnapshotDifferences(const FolderSnapshot& got, const FolderSnapshot& want);

// The same seed gives the same folders. Gen indexes hold up to `maxRecords`
// records, binary files up to `maxBytes` bytes.
ComponentCase RandomComponentCase(uint32_t seed, uint32_t maxRecords, uint32_t maxBytes);

}  // namespace vorq::pack
