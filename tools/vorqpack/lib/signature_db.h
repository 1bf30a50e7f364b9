#pragma once

// A signature database at the scale of a large published one, and its daily
// update: the installed Gn index and the part files of the Apex, Apexcfc and
// three SML indexes with their meta index, and one daily step that changes a
// small share of every family (new records, and exclusions with the
// replacements that follow them). Deterministic for a given plan; the files
// are streamed to a sink, so the generator holds one part at a time and never
// the whole database.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack_bytes.h"

namespace vorq::pack {

struct SignatureDbPlan {
  uint64_t records = 6000000;    // installed records over all indexes
  double changeRate = 0.005;     // of each family's records, in the daily step
  uint32_t partRecords = 40000;  // records of a part file
  uint32_t seed = 1;
};

// Where the files go, one at a time: opened, appended to, their first bytes
// written again once the checksums are known, closed. `folder` is "product",
// "product\\logs", "download" or "update"; a folder alone comes with an
// empty name and no bytes.
class DbSink {
 public:
  virtual ~DbSink() = default;
  virtual void Folder(const std::string& folder) = 0;
  virtual void Open(const std::string& folder, const std::string& name) = 0;
  virtual void Append(const uint8_t* data, size_t size) = 0;
  virtual void RewriteHead(const uint8_t* data, size_t size) = 0;
  virtual void Close() = 0;
};

struct SignatureDbFamily {
  std::string name;        // "Gn", "Apex", "Apexcfc", "SML sa", ...
  uint64_t installed = 0;  // records
  uint64_t added = 0;      // records of the daily step
  uint64_t excluded = 0;   // exclusion items of the daily step
  uint32_t parts = 0;      // part files (0 for the Gn index)
};
struct SignatureDbSummary {
  std::vector<SignatureDbFamily> families;
  uint32_t installedMajor = 0, installedMinor = 0, freshMajor = 0, freshMinor = 0;
  uint64_t installedBytes = 0, updateBytes = 0;
  std::string mergedGnMd5;  // of the genmlwnm.inx that the merge must write, in inccmpnt.lst
};

// Lays out DIR\product (update index, Gn index, meta index, parts, logs),
// DIR\download (the new update index) and DIR\update (the daily step's files
// of every family, its "bk" file, the new meta index and "inccmpnt.lst").
SignatureDbSummary GenerateSignatureDb(const SignatureDbPlan& plan, DbSink& sink);

}  // namespace vorq::pack
