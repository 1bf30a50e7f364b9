#pragma once

// What a file that the library reads holds, and whether the library would
// take it: for a publisher checking a build and for a user looking at a
// damaged installation. Every check is the library's own decoder.

#include <string>

#include "component_publish.h"

namespace vorq::pack {

struct Inspection {
  std::string kind;  // what the file was taken for; empty when not recognised
  std::string text;  // what it holds, one line per fact, indented
  bool valid = false;
};

// `folder` holds the file's neighbours (by bare name): a component list or
// "inccmpnt.lst" is checked against the files it names, an update index's
// signature against the list beside it, with `publicKeyPem` when given.
Inspection InspectFile(const std::string& name, const Bytes& bytes, const FolderSnapshot& folder,
                       const Bytes& publicKeyPem);

}  // namespace vorq::pack
