#pragma once

// Signature updates of the Gn family as the publisher builds them: records of
// an installed index and of each step's incremental file, the index that a
// merge of them must produce (built here on its own, not by the library),
// and a whole sample installation with its update.

#include <cstdint>
#include <string>
#include <vector>

#include "inx/apex_format.h"
#include "inx/gn_format.h"
#include "pack_bytes.h"
#include "update_index_pack.h"

namespace vorq::pack {

// `count` records with keys drawn from [1, keySpace], seeded so that the same
// arguments always give the same records. Keys may repeat, within one call
// and across calls; `stamp` goes into each payload and plain word, so that
// records of equal keys from different files differ.
std::vector<GnRecord> GnRandomRecords(uint32_t count, uint32_t keySpace, uint32_t seed,
                                      uint8_t stamp);
// Sorted by key, one record per key (the first of each key wins): an
// installed index as a previous merge left it.
std::vector<GnRecord> GnSortedUnique(std::vector<GnRecord> records);

// The records a merge of these inputs keeps, in the order it writes them:
// all inputs concatenated in order, put in heap order and drawn off the
// heap, one record per key.
std::vector<GnRecord> ExpectedGnMergeRecords(const std::vector<std::vector<GnRecord>>& inputs);
// The same as a whole Gn index file.
Bytes ExpectedGnMergeFile(const std::vector<std::vector<GnRecord>>& inputs);

// A 16-byte digest as 32 lower-case hexadecimal digits.
std::string DigestHex(const uint8_t* digest);

// The versioned name of a step's file, e.g. "gn043801.inx".
std::string StepFileName(const char* prefix, uint32_t major, uint32_t minor);

// A series of `prefixSteps` closing steps (weekly, every fourth one
// monthly, each after one daily step) that brings Major to prefixSteps + 1,
// followed by `tail`.
std::string LongSeries(uint32_t prefixSteps, const std::string& tail);

struct SampleFile {
  std::string folder;  // "product", "download", "update", "expected", or "product\\logs"
  std::string name;    // empty: the folder alone
  Bytes bytes;
};
struct SampleCase {
  std::vector<SampleFile> files;
  SeriesStep installed, fresh;
  std::vector<SeriesStep> applied;  // the steps whose Gn files the update ships
  std::vector<SeriesStep> markers;  // closing steps marked but not applied
  uint32_t installedRecords = 0, shippedRecords = 0, expectedRecords = 0;
  std::string expectedMd5;  // hex digest of the merged genmlwnm.inx
};
// The Apex family's files of a signature update of `updateId` over one part
// (part 1, every range key): for every step an exclusion file without items
// and a new-record file of a few records in "update", the new meta index in
// "update", and with `installed` the installed meta index and part in
// "product"; in "expected" the part that the merge of the applied steps
// writes. The meta index also lists the Apexcfc part (ApexcfcFamilyMeta),
// and the files of ApexcfcFamilyFiles follow.
std::vector<SampleFile> ApexFamilyFiles(uint32_t updateId, const std::vector<SeriesStep>& steps,
                                        bool installed);

// The meta record of the one Apexcfc part (family set 2, part 1, every range
// key).
ApexMetaRecord ApexcfcFamilyMeta();
// The Apexcfc family's files over that part: for every step an exclusion
// file of one item (an installed record's id) and a file of two new records
// in "update", with `installed` the installed part in "product" (its stored
// CRCs stale), and in "expected" the part that the merge of the applied
// steps writes (every CRC that of its stored form). No meta index: the
// caller's lists this family's part.
std::vector<SampleFile> ApexcfcFamilyFiles(uint32_t updateId, const std::vector<SeriesStep>& steps,
                                           bool installed);

// The meta records of the three SML indexes (family sets 5, 6 and 4), one
// part each over every range key, as the meta indexes of ApexFamilyFiles
// list them.
std::vector<ApexMetaRecord> SmlFamilyMetas();
// The SML indexes' files of a signature update of `updateId` over part 1:
// for every step at or past the SML base an exclusion file and a file of a
// few new entries in "update", with `installed` (an installation at or past
// that base) the installed parts in "product"; in "expected" every part
// that the merge writes.
std::vector<SampleFile> SmlFamilyFiles(uint32_t updateId, const std::vector<SeriesStep>& steps,
                                       bool installed);

// The sample of `vorqpack sample`: an installed Gn index of `records`
// records at a version past (438, 1), an update index whose series has daily,
// weekly and monthly steps, the Gn and "bk" files of the steps to apply, and
// "inccmpnt.lst" with the digest that the merged index must have, and the
// files of the Apex family (ApexFamilyFiles) and of the SML indexes
// (SmlFamilyFiles).
SampleCase BuildGnSample(uint32_t records);

}  // namespace vorq::pack
