#pragma once

// A signature update as the publisher builds it from two installed
// databases (the files of a product folder, each with its update index):
// for every step that the new index's series selects from the installed
// version, the incremental files of every family and the step's "bk" file;
// the new meta index; "inccmpnt.lst" with the digest of the merged Gn index;
// the new update index. Pure: the databases come in as bytes and the files
// go out as bytes.
//
// What it carries: Gn records added or changed under their key; for the
// Apex, Apexcfc and SML parts, records whose id comes or goes in a range of
// the installed meta index, and installed parts split into consecutive new
// ones (the new meta index goes whole). Whatever cannot be carried makes the
// publication fail with the reason, before anything is written.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "component_publish.h"

namespace vorq::pack {

// A change between the two databases that the formats (or this publisher)
// cannot carry; the text says which.
class InexpressibleChange : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct SignatureRelease {
  uint32_t updateId = 1;  // 1 or 3
  FolderSnapshot before, after;
};

struct SignatureStep {
  uint32_t major = 0, minor = 0;
  uint32_t gnRecords = 0;  // records of the step's incremental Gn file
};
// What one family kept in parts carries.
struct SignatureFamilyChange {
  std::string name;
  uint32_t added = 0;     // new records shipped
  uint32_t excluded = 0;  // exclusion items shipped
  uint32_t written = 0;   // part files the merge writes
};
struct SignaturePublication {
  std::vector<PublishedFile> files;
  std::vector<SignatureStep> steps;  // the applied steps, in series order
  uint32_t changedRecords = 0;       // Gn records added or changed
  uint32_t rounds = 0;               // simulated merges it took
  std::vector<SignatureFamilyChange> families;
};

SignaturePublication PublishSignatures(const SignatureRelease& release);

}  // namespace vorq::pack
