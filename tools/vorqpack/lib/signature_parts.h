#pragma once

// The families kept in parts (Apex, Apexcfc, the three SML indexes) in a
// signature update: from the installed and the new part files and meta
// index of one family, the new records and the exclusions that one step
// ships, and the part files the library's merge of them writes. The merge
// itself decides: its walk of the meta records and its gathering of a part's
// records run over what is about to be shipped, and the publication stands
// only when every part it leaves is the new one byte for byte.

#include <cstdint>
#include <string>
#include <vector>

#include "component_publish.h"
#include "inx/apex_format.h"

namespace vorq::pack {

enum class PartKind { kApex, kApexcfc, kSml };

struct PartFamily {
  const char* name;  // for messages: "Apex", "SML sa", ...
  PartKind kind;
  uint8_t familySet;        // its records in the meta index
  const char* partPattern;  // "apx%05d.inx", ...
  const char* exclusions;   // prefix of its step's exclusion file: "ae", ...
  const char* records;      // prefix of its step's new-record file: "ap", ...
};

struct PartPublication {
  Bytes records, exclusions;  // the step's two files
  uint32_t added = 0, excluded = 0;
  // The part files the merge writes, in the order it writes them (a later
  // one of the same name replaces an earlier one).
  std::vector<std::pair<std::string, Bytes>> written;
};

// The step's files of a family with nothing to carry.
Bytes EmptyPartRecords(PartKind kind);
Bytes EmptyPartExclusions(PartKind kind);

// The meta records of `familySet` as the library's merge reads them: the
// first run of the set in the meta index `file` (of database `which`).
std::vector<ApexMetaRecord> PartMetaRun(const Bytes& file, uint8_t familySet,
                                        const std::string& which);

// What brings the family from `before` to `after`. `installedMetas` is the
// installed meta run, or empty when the installed version is below the
// family's base (nothing installed: every part is built from the shipped
// records). Throws InexpressibleChange, naming the file and the record, for
// what the family's step cannot carry.
PartPublication PublishPartFamily(const PartFamily& family, const FolderSnapshot& before,
                                  const FolderSnapshot& after,
                                  const std::vector<ApexMetaRecord>& installedMetas,
                                  const std::vector<ApexMetaRecord>& newMetas);

}  // namespace vorq::pack
