/*
 * Turns a merge kind from 0 to 4 into a newly allocated strategy object, owned by the caller.
 */
#include "merge/merge_update.h"

#include <new>

namespace vorq {
namespace {

template <typename Strategy>
std::unique_ptr<CMergeUpdate> Make() {
  // A failed allocation gives null here, which callers cannot tell from the null for an unknown
  // kind such as 5.
  return std::unique_ptr<CMergeUpdate>(new (std::nothrow) Strategy);
}

}  // namespace

std::unique_ptr<CMergeUpdate> NewMergeStrategy(uint32_t mergeKind) {
  switch (mergeKind) {
    case 0:
      return Make<CMergeUpdate>();
    case 1:
      return Make<CGenInxMerge>();
    case 2:
      return Make<CApexMerge>();
    case 3:
      return Make<CApexCFCMerge>();
    case 4:
      return Make<CSmlMerge>();
    default:
      return nullptr;
  }
}

}  // namespace vorq
